// The CLAP glue with a small plug-in of the test's own, driven through the C records.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/src/threads.h"
#include "framework/src/clap/ext.h"
#include "framework/src/clap/process.h"
#include "framework/src/denormals.h"
#include "framework/src/factory.h"
#include "framework/src/instance.h"
#include "framework/src/worker.h"
#include "framework/tests/support/clap_state.h"
#include "testsupport/alloc_counter.h"
#include "testsupport/wait.h"

namespace {

// The ranges give the tests exact numbers: normalized 0.25 is a gain of 0.5, and normalized 0.5 is
// step 2. Table index 0 is the gain and index 1 the steps, as in param_map.
class Params final : public fw::ParamSet {
 public:
  fw::Param gain{fw::float_param("gain", "Gain", 0.0, 2.0, 1.0)};
  fw::Param steps{fw::int_param("steps", "Steps", 0, 4, 0)};
  std::vector<fw::ParamEntry> param_map() override { return {{"gain", &gain, "G"}, {"steps", &steps, ""}}; }
  std::map<std::string, std::string> serialize_fields() const override { return {}; }
  void deserialize_fields(const std::map<std::string, std::string>&) override {}
};

// What the test plug-in saw; one per test.
struct Probe {
  bool throw_in_initialize = false;
  std::uint32_t latency_to_report = 0;
  bool ftz_in_process = false;
  // Starts at the opposite of what the test expects, as ftz_in_process does, so a process call
  // that did not happen cannot pass. gain_seen likewise starts outside the parameter's range.
  bool daz_in_process = true;
  float gain_seen = -1.0f;
  int processed = 0;
  // Re-initialisation by a state load.
  bool fail_initialize = false;
  int stale_answers = 0;  // initialize_prepared answers "no longer fits" this many times
  // Runs on the thread that calls the state load, in the middle of the preparation; empty means
  // nothing extra happens.
  std::function<void()> in_prepare;
  int prepares = 0, installs = 0, initializes = 0, resets = 0;
};
Probe* g_probe = nullptr;

class TestPlugin final : public fw::Plugin {
 public:
  std::shared_ptr<fw::ParamSet> params() override { return params_; }
  // The order matters to the counts: a throw leaves `initializes` alone, while a refusal is
  // counted but returns before the latency is set, so a failed call reports no latency.
  bool initialize(const fw::BufferConfig&, fw::InitContext& ctx) override {
    if (g_probe->throw_in_initialize) throw std::runtime_error("boom");
    ++g_probe->initializes;
    if (g_probe->fail_initialize) return false;
    ctx.set_latency(g_probe->latency_to_report);
    return true;
  }
  std::unique_ptr<fw::Preparation> prepare_initialize(const fw::BufferConfig&) override {
    ++g_probe->prepares;
    if (g_probe->in_prepare) g_probe->in_prepare();
    return std::make_unique<fw::Preparation>();
  }
  // A stale answer uses up one of the planned refusals and counts neither an install nor an
  // initialisation. Otherwise both counters rise, so `initializes` without `installs` means that
  // the instance called initialize directly.
  fw::PreparedInit initialize_prepared(const fw::BufferConfig& config, fw::InitContext& ctx,
                                       fw::Preparation*) override {
    if (g_probe->stale_answers > 0) {
      --g_probe->stale_answers;
      return fw::PreparedInit::Stale;
    }
    ++g_probe->installs;
    return initialize(config, ctx) ? fw::PreparedInit::Done : fw::PreparedInit::Failed;
  }
  void reset() override { ++g_probe->resets; }
  void process(fw::AudioBlock& block, fw::ProcessContext& ctx) override {
    // Read inside the hook because the mode belongs to the thread and is expected to be back to
    // its old value once the call returns.
    g_probe->ftz_in_process = fw::flush_to_zero_on();
    g_probe->daz_in_process = fw::denormals_are_zero_on();
    g_probe->gain_seen = params_->gain.value();
    ++g_probe->processed;
    for (std::uint32_t c = 0; c < block.num_channels; ++c)
      for (std::uint32_t i = 0; i < block.frames; ++i) block.channels[c][i] *= g_probe->gain_seen;
    // Reported on every block, so a test can change the latency of an active plug-in by setting
    // the probe between two runs.
    ctx.set_latency(g_probe->latency_to_report);
  }

 private:
  std::shared_ptr<Params> params_ = std::make_shared<Params>();
  // Its handler does nothing; it exists so that each plug-in owns one thread. ~Worker joins that
  // thread, so destroying the plug-in has to wait for it.
  fw::Worker<int> worker_{[](int&&) {}};  // one background thread per instance
};

const fw::PluginInfo& info() {
  static const fw::PluginInfo i = [] {
    fw::PluginInfo p;
    p.id = "test.plugin";
    p.name = "Test";
    p.vendor = "Tests";
    p.url = "u";
    p.manual_url = "u";
    p.version = "0.1";
    p.description = "d";
    p.features = {"audio-effect"};
    p.port_configs = {{"Stereo", 2, 2}};
    p.vst3_subcategories = "Fx";
    p.create = [] { return std::unique_ptr<fw::Plugin>(new TestPlugin()); };
    return p;
  }();
  return i;
}

// The callbacks only count and do not act on the request. A test must itself call on_main_thread
// or flush to play the host's part, which lets it look at the state between the request and the
// response.
struct Host {
  clap_host_t host{};
  int restarts = 0, callbacks = 0, latency_changed = 0, flushes = 0;
  // Whole events as bytes, copied because the event pointer is good only during the push.
  std::vector<std::vector<std::uint8_t>> out_events;

  static Host* of(const clap_host_t* h) { return static_cast<Host*>(h->host_data); }
  Host() {
    host.clap_version = CLAP_VERSION;
    host.host_data = this;
    host.name = "test";
    host.get_extension = [](const clap_host_t*, const char* id) -> const void* {
      static const clap_host_latency_t lat = {[](const clap_host_t* h) { ++of(h)->latency_changed; }};
      static const clap_host_params_t par = {[](const clap_host_t*, clap_param_rescan_flags) {},
                                             [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
                                             [](const clap_host_t* h) { ++of(h)->flushes; }};
      if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &lat;
      if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &par;
      return nullptr;
    };
    host.request_restart = [](const clap_host_t* h) { ++of(h)->restarts; };
    host.request_process = [](const clap_host_t*) {};
    host.request_callback = [](const clap_host_t* h) { ++of(h)->callbacks; };
  }
};

class InstanceTest : public ::testing::Test {
 protected:
  // The probe must be in place before the factory creates the plug-in, whose hooks use it without
  // a null check. `inst` gives the tests the editor's side of the same object that `plugin`
  // exposes as a C record.
  void SetUp() override {
    g_probe = &probe;
    const auto* f = static_cast<const clap_plugin_factory_t*>(fw::entry_get_factory(&info, CLAP_PLUGIN_FACTORY_ID));
    ASSERT_NE(f, nullptr);
    plugin = f->create_plugin(f, &host.host, "test.plugin");
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->init(plugin));
    inst = fw::Instance::from(plugin);
  }
  void TearDown() override { plugin->destroy(plugin); }

  // Processes one stereo block in place: input and output are the same buffer, so `left` and
  // `right` hold the result afterwards. Each call refills both, and filling them can allocate.
  clap_process_status run(std::uint32_t frames, const clap_input_events_t* in = nullptr) {
    left.assign(frames, 0.5f);
    right.assign(frames, -0.25f);
    float* ptrs[2] = {left.data(), right.data()};
    clap_audio_buffer_t buf{ptrs, nullptr, 2, 0, 0};
    static const clap_input_events_t empty{
        nullptr, [](const clap_input_events_t*) -> std::uint32_t { return 0; },
        [](const clap_input_events_t*, std::uint32_t) -> const clap_event_header_t* { return nullptr; }};
    const clap_output_events_t out{&host, [](const clap_output_events_t* l, const clap_event_header_t* e) {
                                     const auto* b = reinterpret_cast<const std::uint8_t*>(e);
                                     // e->size covers the full event and not just its header, so
                                     // the copy keeps the value that follows.
                                     static_cast<Host*>(l->ctx)->out_events.emplace_back(b, b + e->size);
                                     return true;
                                   }};
    clap_process_t p{};
    p.frames_count = frames;
    p.audio_inputs = &buf;
    p.audio_outputs = &buf;
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    p.in_events = in != nullptr ? in : &empty;
    p.out_events = &out;
    return plugin->process(plugin, &p);
  }

  std::vector<std::uint8_t> save() { return testsupport::save_state(plugin); }
  bool load(const std::vector<std::uint8_t>& blob) { return testsupport::load_state(plugin, blob); }

  Probe probe;
  Host host;
  const clap_plugin_t* plugin = nullptr;
  fw::Instance* inst = nullptr;
  std::vector<float> left, right;
};

TEST_F(InstanceTest, ProcessRunsWithFlushToZeroButNotDenormalsAreZeroAndRestoresTheMode) {
  ASSERT_TRUE(plugin->activate(plugin, 48000, 1, 64));
  // Compared with the mode found here instead of with false, because the test thread may already
  // run with flush-to-zero on.
  const bool ftz_before = fw::flush_to_zero_on();
  EXPECT_EQ(run(64), CLAP_PROCESS_CONTINUE);
  EXPECT_TRUE(probe.ftz_in_process);
  EXPECT_FALSE(probe.daz_in_process);
  EXPECT_EQ(fw::flush_to_zero_on(), ftz_before);
}

TEST_F(InstanceTest, EditorGesturesApplyAtTheEndOfProcessAndReachTheHost) {
  ASSERT_TRUE(plugin->activate(plugin, 48000, 1, 64));
  ASSERT_TRUE(plugin->start_processing(plugin));
  fw::Param& gain = *inst->table().at(0).param;
  inst->begin_gesture(gain);
  inst->set_normalized(gain, 0.25);
  inst->end_gesture(gain);
  EXPECT_EQ(gain.value(), 1.0f) << "queued, not yet applied";
  run(16);
  EXPECT_EQ(probe.gain_seen, 1.0f) << "the block itself still sees the old value";
  // Normalized 0.25 on the range 0 to 2 gives 0.5. The queued change is applied after the
  // plug-in's own process, which is why gain_seen above is still 1.
  EXPECT_EQ(gain.value(), 0.5f);
  ASSERT_EQ(host.out_events.size(), 3u);
  const std::uint16_t types[] = {CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_GESTURE_END};
  for (std::size_t k = 0; k < 3; ++k) {
    clap_event_header_t h;
    // Copied into a typed object because the stored bytes carry no alignment for an event struct.
    std::memcpy(&h, host.out_events[k].data(), sizeof h);
    EXPECT_EQ(h.type, types[k]);
  }
  clap_event_param_value_t v;
  std::memcpy(&v, host.out_events[1].data(), sizeof v);
  EXPECT_EQ(v.param_id, fw::param_hash("gain"));
  // Events to the host carry the plain value; the normalized one would be 0.25.
  EXPECT_EQ(v.value, 0.5);
  EXPECT_EQ(host.flushes, 0) << "while processing the next block applies them";
}

TEST_F(InstanceTest, GesturesApplyAtFlushAndAskTheHostForOneWhenNotProcessing) {
  fw::Param& steps = *inst->table().at(1).param;
  inst->begin_gesture(steps);
  inst->set_normalized(steps, 0.5);
  // The NaN comes after the valid change and must not replace it: the result below is still 0.5 x
  // 4 = 2.
  inst->set_normalized(steps, std::nan(""));
  inst->end_gesture(steps);
  EXPECT_EQ(host.flushes, 1);
  const auto* params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
  // Both event lists are null: a flush without any host events still applies the queued edits.
  params->flush(plugin, nullptr, nullptr);
  EXPECT_EQ(steps.value(), 2.0f);
}

// A drag holds its gesture open for many frames: each flush's worth of changes asks once, so
// the host applies them while the gesture is still open.
TEST_F(InstanceTest, ChangesInAnOpenGestureAskForAFlushOncePerFlush) {
  fw::Param& steps = *inst->table().at(1).param;
  const auto* params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
  inst->begin_gesture(steps);
  EXPECT_EQ(host.flushes, 0) << "a begin alone changes nothing";
  inst->set_normalized(steps, 0.25);
  // Both changes wait in the queue and the later one decides: 0.25 would be step 1, 0.5 is step 2.
  inst->set_normalized(steps, 0.5);
  EXPECT_EQ(host.flushes, 1) << "asked once for both changes";
  params->flush(plugin, nullptr, nullptr);
  EXPECT_EQ(steps.value(), 2.0f) << "applied before the gesture ends";
  inst->set_normalized(steps, 0.75);
  EXPECT_EQ(host.flushes, 2) << "asked again after the host's flush";
  inst->end_gesture(steps);
  EXPECT_EQ(host.flushes, 2) << "the standing request covers the end";
  params->flush(plugin, nullptr, nullptr);
  EXPECT_EQ(steps.value(), 3.0f);
}

TEST_F(InstanceTest, LatencyChangeWhileActiveRequestsARestartFromTheMainThread) {
  ASSERT_TRUE(plugin->activate(plugin, 48000, 1, 64));
  EXPECT_EQ(host.latency_changed, 0) << "unchanged at activation";
  probe.latency_to_report = 32;
  run(16);
  // The process call may not ask for the restart itself, so it only requests a callback;
  // on_main_thread then turns the noted change into the restart.
  EXPECT_EQ(host.restarts, 0);
  EXPECT_EQ(host.callbacks, 1);
  plugin->on_main_thread(plugin);
  EXPECT_EQ(host.restarts, 1);
  run(16);
  EXPECT_EQ(host.callbacks, 1) << "reported only when it changes";
  const auto* lat = static_cast<const clap_plugin_latency_t*>(plugin->get_extension(plugin, CLAP_EXT_LATENCY));
  EXPECT_EQ(lat->get(plugin), 0u) << "the host's value changes only inside activate";
  EXPECT_EQ(host.latency_changed, 0);
  plugin->deactivate(plugin);
  // This activation runs initialize again, which reports 32. Only now may the value the host reads
  // move from 0 to 32.
  ASSERT_TRUE(plugin->activate(plugin, 48000, 1, 64));
  EXPECT_EQ(host.latency_changed, 1) << "the restart's activate tells the host";
  EXPECT_EQ(lat->get(plugin), 32u);
}

// The main-thread callback that follows a latency change runs after a deactivate: the host is
// neither told (outside activate) nor asked to restart; the next activate tells it.
TEST_F(InstanceTest, LatencyChangeMetByADeactivateWaitsForTheNextActivate) {
  ASSERT_TRUE(plugin->activate(plugin, 48000, 1, 64));
  probe.latency_to_report = 32;
  run(16);
  plugin->deactivate(plugin);
  plugin->on_main_thread(plugin);
  EXPECT_EQ(host.restarts, 0);
  EXPECT_EQ(host.latency_changed, 0);
  ASSERT_TRUE(plugin->activate(plugin, 48000, 1, 64));
  EXPECT_EQ(host.latency_changed, 1);
}

TEST_F(InstanceTest, LatencyFromActivationIsReportedThroughTheHostExtension) {
  // Set before the activation, so the change from 0 to 7 already happens inside activate and can
  // be announced there without a restart.
  probe.latency_to_report = 7;
  ASSERT_TRUE(plugin->activate(plugin, 48000, 1, 64));
  EXPECT_EQ(host.latency_changed, 1);
  EXPECT_EQ(host.restarts, 0);
}

TEST_F(InstanceTest, AnExceptionInAHookAnswersFalse) {
  probe.throw_in_initialize = true;
  EXPECT_FALSE(plugin->activate(plugin, 48000, 1, 64));
  probe.throw_in_initialize = false;
  // The same instance activates once the hook stops throwing, so the failed attempt must leave it
  // inactive and usable.
  EXPECT_TRUE(plugin->activate(plugin, 48000, 1, 64));
}

TEST_F(InstanceTest, ProcessWithParameterEventsAllocatesNothing) {
  ASSERT_TRUE(plugin->activate(plugin, 48000, 1, 64));
  ASSERT_TRUE(plugin->start_processing(plugin));
  clap_event_param_value_t ev{};
  // Time 0 puts the change at the first sample, so the whole block is expected to use the new
  // gain.
  ev.header = {sizeof ev, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  ev.param_id = fw::param_hash("gain");
  ev.value = 2.0;
  const clap_input_events_t in{
      &ev, [](const clap_input_events_t*) -> std::uint32_t { return 1; },
      [](const clap_input_events_t* l, std::uint32_t) { return static_cast<const clap_event_header_t*>(l->ctx); }};
  run(64);  // buffers sized outside the counted call
  left.assign(64, 0.5f);
  // The block is set up by hand because run() refills its vectors and may store output events, and
  // those allocations would be counted as the plug-in's.
  float* ptrs[2] = {left.data(), right.data()};
  clap_audio_buffer_t buf{ptrs, nullptr, 2, 0, 0};
  clap_process_t p{};
  p.frames_count = 64;
  p.audio_inputs = p.audio_outputs = &buf;
  p.audio_inputs_count = p.audio_outputs_count = 1;
  p.in_events = &in;
  std::size_t allocs = 0;
  {
    testsupport::AllocCounter count;
    plugin->process(plugin, &p);
    // Taken while the counter is still in scope and before any EXPECT, so that GoogleTest's own
    // allocations stay out of the number.
    allocs = count.count();
  }
  EXPECT_EQ(allocs, 0u);
  // 0.5 x 2.0 = 1.0 shows that the event was really applied, so the zero above is not that of a
  // call that skipped it.
  EXPECT_EQ(left[0], 1.0f);
}

#ifndef _WIN32
// Compared by id, so that a thread of the process starting or ending meanwhile does not count.
TEST_F(InstanceTest, DestroyJoinsTheInstancesWorkerBeforeReturning) {
  // Taken after SetUp, so the worker of the fixture's own plug-in is already in this list and only
  // the second instance's thread counts as new.
  const std::vector<std::string> before = base::running_thread_ids();
  const auto* f = static_cast<const clap_plugin_factory_t*>(fw::entry_get_factory(&info, CLAP_PLUGIN_FACTORY_ID));
  const clap_plugin_t* second = f->create_plugin(f, &host.host, "test.plugin");
  ASSERT_NE(second, nullptr);
  std::vector<std::string> started;
  for (const std::string& id : base::running_thread_ids())
    if (std::find(before.begin(), before.end(), id) == before.end()) started.push_back(id);
  EXPECT_EQ(started.size(), 1u) << "the instance's worker";
  second->destroy(second);
  const std::vector<std::string> after = base::running_thread_ids();
  for (const std::string& id : started)
    EXPECT_EQ(std::find(after.begin(), after.end(), id), after.end()) << "thread " << id << " outlived destroy";
}
#endif

TEST_F(InstanceTest, ParamInfoFlagsAndTexts) {
  const auto* params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
  ASSERT_EQ(params->count(plugin), 2u);
  clap_param_info_t i{};
  ASSERT_TRUE(params->get_info(plugin, 1, &i));
  EXPECT_EQ(i.id, fw::param_hash("steps"));
  // An integer parameter differs from a float one only by the stepped flag; compare the gain's
  // flags below.
  EXPECT_EQ(i.flags, CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_MODULATABLE | CLAP_PARAM_IS_STEPPED);
  ASSERT_TRUE(params->get_info(plugin, 0, &i));
  EXPECT_STREQ(i.module, "G");
  EXPECT_EQ(i.flags, CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_MODULATABLE);
  EXPECT_FALSE(params->get_info(plugin, 2, &i));
  // Room for three characters and the terminator, so "1.25" has to be cut.
  char buf[4];
  ASSERT_TRUE(params->value_to_text(plugin, fw::param_hash("gain"), 1.25, buf, sizeof buf));
  EXPECT_STREQ(buf, "1.2") << "truncated to the buffer";
  // An id that belongs to no parameter is refused, as is a text that is not a number below.
  EXPECT_FALSE(params->value_to_text(plugin, 12345, 1.0, buf, sizeof buf));
  double v = 0;
  EXPECT_FALSE(params->text_to_value(plugin, fw::param_hash("gain"), "loud", &v));
}

// A state load on an activated instance prepares without the instance lock: a block can be
// processed on the audio thread while the plug-in prepares. Installing then runs under the
// lock, followed by the reset.
TEST_F(InstanceTest, StateLoadPreparesWithoutTheInstanceLock) {
  ASSERT_TRUE(plugin->activate(plugin, 48000, 1, 64));
  ASSERT_TRUE(plugin->start_processing(plugin));
  const std::vector<std::uint8_t> blob = save();
  // Activation may already have reset the plug-in, so the check below counts from here.
  const int resets = probe.resets;
  std::atomic<bool> processed{false};
  std::thread audio;
  // Called by load() on this thread. It starts a block on a second thread and holds the
  // preparation open until that block is done; if load held the lock that process needs, the wait
  // would time out instead.
  probe.in_prepare = [&] {
    audio = std::thread([&] {
      run(16);
      processed.store(true);
    });
    EXPECT_TRUE(testsupport::wait_until([&] { return processed.load(); })) << "process waited for the preparation";
  };
  EXPECT_TRUE(load(blob));
  // The thread is joined only after load returns, since a block stuck behind the lock could finish
  // no earlier. It is joinable only if the preparation ran.
  audio.join();
  EXPECT_EQ(probe.prepares, 1);
  EXPECT_EQ(probe.installs, 1);
  EXPECT_EQ(probe.resets, resets + 1);
}

// A preparation that no longer fits is made again; after three the plug-in initialises under
// the lock. A failed re-initialisation fails the load, resets nothing and keeps the latency.
TEST_F(InstanceTest, StateLoadRetriesAStalePreparationAndAnswersAFailure) {
  ASSERT_TRUE(plugin->activate(plugin, 48000, 1, 64));
  const std::vector<std::uint8_t> blob = save();
  struct Case {
    const char* name;
    int stale;
    bool fail;
    int prepares, installs, initializes;
    bool ok;
  };
  // With one stale answer the first preparation is refused and the second installed: 2, 1, 1. With
  // three, none is installed and the plug-in is initialised directly: 3, 0, 1. The failed case
  // still counts one install, because the probe counts it before initialize answers.
  const Case cases[] = {
      {"fits at once", 0, false, 1, 1, 1, true},
      {"stale once", 1, false, 2, 1, 1, true},
      {"stale three times", 3, false, 3, 0, 1, true},
      {"failed", 0, true, 1, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    probe.prepares = probe.installs = probe.initializes = probe.resets = 0;
    probe.stale_answers = c.stale;
    probe.fail_initialize = c.fail;
    probe.latency_to_report = 48;
    EXPECT_EQ(load(blob), c.ok);
    EXPECT_EQ(probe.prepares, c.prepares);
    EXPECT_EQ(probe.installs, c.installs);
    EXPECT_EQ(probe.initializes, c.initializes);
    EXPECT_EQ(probe.resets, c.ok ? 1 : 0);
    // A load already runs on the main thread, so the restart is requested at once, without the
    // callback that a change during process needs.
    EXPECT_EQ(host.restarts, c.ok ? 1 : 0) << "the new latency asks for a restart";
    host.restarts = 0;
    probe.fail_initialize = false;
    probe.latency_to_report = 0;
    // Without this load the next case would start at latency 48, report 48 again and see no
    // change. Going back to 0 can itself request a restart, so the counter is cleared once more.
    ASSERT_TRUE(load(blob));  // back to latency 0
    host.restarts = 0;
  }
  // The only activation in this test reported latency 0, and the loads in between may not tell the
  // host outside activate.
  EXPECT_EQ(host.latency_changed, 0);
}

}  // namespace
