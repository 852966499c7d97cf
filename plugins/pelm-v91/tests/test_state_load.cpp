// State loads while the audio thread plays, through the framework's instance: loads that change
// the oversampling choice build a new engine each, and the audio thread keeps processing. The
// longest time the audio thread waited for the instance lock (measured inside the instance) is
// printed as a figure; times are not asserted.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

#include "framework/src/clap/ext.h"
#include "framework/src/clap/process.h"
#include "framework/src/factory.h"
#include "framework/src/instance.h"
#include "framework/tests/support/clap_state.h"
#include "plugins/pelm-v91/src/lib/eq_plugin.h"
#include "plugins/pelm-v91/src/lib/identity.h"
#include "testsupport/wait.h"

namespace {

using plugin::EqPlugin;

// Non-owning pointer to the plug-in made last, which lets the test reach its engine behind the
// CLAP interface. It must not be used after p->destroy.
EqPlugin* g_made = nullptr;

// The raw pointer is taken before ownership passes to the caller as a base-class pointer.
std::unique_ptr<fw::Plugin> create_instance() {
  std::unique_ptr<EqPlugin> e = EqPlugin::create();
  g_made = e.get();
  return e;
}
const fw::PluginInfo& info() {
  static const fw::PluginInfo i = plugin::plugin_info(&create_instance);
  return i;
}

// A minimal CLAP host that counts what the plug-in asks for. The counters are atomic because the
// plug-in may call from the audio thread while the test thread reads. host_data points back at
// this object, so it must stay at its address while the plug-in lives.
struct Host {
  clap_host_t host{};
  std::atomic<int> restarts{0};
  std::atomic<int> callbacks{0};
  std::atomic<int> latency_changed{0};

  static Host* of(const clap_host_t* h) { return static_cast<Host*>(h->host_data); }
  Host() {
    host.clap_version = CLAP_VERSION;
    host.host_data = this;
    host.name = "state-load";
    // Only the latency extension is offered; other ids get null. The table is static, so the
    // returned pointer stays valid after the call.
    host.get_extension = [](const clap_host_t*, const char* id) -> const void* {
      static const clap_host_latency_t lat = {[](const clap_host_t* h) { ++of(h)->latency_changed; }};
      return std::strcmp(id, CLAP_EXT_LATENCY) == 0 ? &lat : nullptr;
    };
    host.request_restart = [](const clap_host_t* h) { ++of(h)->restarts; };
    host.request_process = [](const clap_host_t*) {};
    host.request_callback = [](const clap_host_t* h) { ++of(h)->callbacks; };
  }
};

TEST(StateLoadDuringPlayback, OversamplingChangesBuildWhileTheAudioThreadPlays) {
  Host host;
  const auto* f = static_cast<const clap_plugin_factory_t*>(fw::entry_get_factory(&info, CLAP_PLUGIN_FACTORY_ID));
  const clap_plugin_t* p = f->create_plugin(f, &host.host, plugin::kPluginId);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->init(p));
  fw::Instance* inst = fw::Instance::from(p);
  fw::Param* os = inst->table().find(fw::param_hash("os"))->param;
  std::vector<std::uint8_t> blobs[3];
  for (int k = 0; k < 3; ++k) {
    os->set_plain(k);
    blobs[k] = testsupport::save_state(p);
  }
  // Activation happens at choice 1, so the latency the host first hears is the 2x one.
  os->set_plain(1.0);
  constexpr std::uint32_t kBlock = 256;
  ASSERT_TRUE(p->activate(p, 48000.0, 1, kBlock));
  ASSERT_TRUE(p->start_processing(p));
  // Read after activate, so an announcement made during activation isn't counted against the
  // loads.
  const int heard = host.latency_changed.load();

  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    std::vector<float> l(kBlock), r(kBlock);
    float* ptrs[2] = {l.data(), r.data()};
    clap_audio_buffer_t buf{ptrs, nullptr, 2, 0, 0};
    clap_process_t proc{};
    proc.frames_count = kBlock;
    proc.audio_inputs = proc.audio_outputs = &buf;
    proc.audio_inputs_count = proc.audio_outputs_count = 1;
    std::int64_t t = 0;
    while (!stop.load()) {
      // Input and output share one buffer, so the sine is written afresh before each block. t runs
      // on across blocks, which keeps the phase continuous.
      for (std::uint32_t k = 0; k < kBlock; ++k, ++t)
        l[k] = r[k] = static_cast<float>(0.2 *
                                         std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(t) / 48000.0));
      proc.steady_time = t;
      p->process(p, &proc);
      ++blocks;
    }
  });
  const auto blocks_past = [&](int n) { return testsupport::wait_until([&] { return blocks.load() >= n; }); };
  ASSERT_TRUE(blocks_past(4)) << "the audio thread never processed";

  // Starting from choice 1, each load switches to a different choice, and the last one returns to
  // 1, which the factor check after the loop relies on.
  const int order[] = {0, 2, 1, 0, 2, 1};
  for (int k : order) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(testsupport::load_state(p, blobs[k]));
    // The host above only counts callback requests, so the test makes the main-thread call itself.
    p->on_main_thread(p);
    // Two more blocks are needed: the first may have begun before the count was read, but the
    // second began after the load.
    EXPECT_TRUE(blocks_past(blocks.load() + 2)) << "the audio thread stopped after a load";
  }
  stop.store(true);
  audio.join();
  EXPECT_EQ(g_made->engine()->factor, 2);
  // Four of the six loads change the latency the host heard at activation (the 2x one).
  EXPECT_GE(host.restarts.load(), 4) << "a changed latency asks for a restart";
  EXPECT_EQ(host.latency_changed.load(), heard) << "never announced outside activate";
  std::printf("longest audio-thread wait for the instance lock over %zu state loads: %.3f ms\n", std::size(order),
              static_cast<double>(inst->longest_lock_wait_ns()) / 1e6);
  ::testing::Test::RecordProperty("longest_lock_wait_us", static_cast<int>(inst->longest_lock_wait_ns() / 1000));
  p->stop_processing(p);
  p->deactivate(p);
  p->destroy(p);
}

}  // namespace
