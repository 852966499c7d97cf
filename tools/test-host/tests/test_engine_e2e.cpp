// End-to-end through the built .clap: the equalizer's engines as a host sees them: activation,
// fader changes, oversampling switches, offline rendering, state loads while playing, reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "framework/src/param.h"
#include "testsupport/wait.h"
#include "tools/test-host/src/audio.h"
#include "tools/test-host/src/module.h"
#include "tools/test-host/src/session.h"

namespace {

using testhost::Channels;
using testhost::Module;
using testhost::ParamEvent;
using testhost::Session;
using testsupport::wait_until;

constexpr double kRate = 48000.0;
constexpr std::uint32_t kBlock = 480;  // 10 ms, ten periods of 1 kHz

class EngineE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto m = Module::load(PELM_CLAP_PATH);
    ASSERT_TRUE(m.ok()) << m.error();
    module_ = std::move(m).take().release();
  }
  static void TearDownTestSuite() {
    delete module_;
    module_ = nullptr;
  }
  // The test host records any call against its contract; none may happen in a test.
  void TearDown() override {
    for (const std::string& b : testhost::take_contract_breaches()) ADD_FAILURE() << b;
  }
  // An active, processing stereo instance at 48 kHz; `state` is loaded before activation.
  static std::unique_ptr<Session> started(bool offline, const std::vector<std::uint8_t>& state = {}) {
    auto s = Session::create(*module_);
    EXPECT_TRUE(s.ok()) << s.error();
    auto p = std::move(s).take();
    if (!state.empty()) {
      EXPECT_TRUE(p->load_state(state));
    }
    p->set_offline(offline);
    EXPECT_TRUE(p->activate(kRate, 1, 1 << 16));
    EXPECT_TRUE(p->start());
    return p;
  }
  // A saved state with the given values.
  static std::vector<std::uint8_t> state_with(const std::vector<ParamEvent>& events) {
    auto s = Session::create(*module_);
    EXPECT_TRUE(s.ok());
    (*s)->process(Channels(2, std::vector<float>(16, 0.0f)), 16, events);
    return (*s)->save_state();
  }
  static Module* module_;
};
Module* EngineE2e::module_ = nullptr;

ParamEvent set(const char* id, double v) { return ParamEvent{0, fw::param_hash(id), v, false}; }

Channels sine(double freq, double amp, std::size_t frames) {
  Channels c(2, std::vector<float>(frames));
  for (std::size_t k = 0; k < frames; ++k) {
    const float v = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(k) / kRate));
    c[0][k] = v;
    c[1][k] = v;
  }
  return c;
}

Channels slice(const Channels& c, std::size_t from, std::size_t len) {
  Channels out;
  for (const auto& ch : c)
    out.emplace_back(ch.begin() + static_cast<std::ptrdiff_t>(from),
                     ch.begin() + static_cast<std::ptrdiff_t>(from + len));
  return out;
}

void append(Channels& to, const Channels& part) {
  if (to.empty()) to.resize(part.size());
  for (std::size_t c = 0; c < part.size(); ++c) to[c].insert(to[c].end(), part[c].begin(), part[c].end());
}

double rms(const std::vector<float>& v, std::size_t from, std::size_t len) {
  double s = 0.0;
  for (std::size_t k = from; k < from + len; ++k) s += static_cast<double>(v[k]) * static_cast<double>(v[k]);
  return std::sqrt(s / static_cast<double>(len));
}

double gain_db(const Channels& out, const Channels& in, std::size_t from, std::size_t len) {
  return 20.0 * std::log10(rms(out[0], from, len) / rms(in[0], from, len));
}

// Block by block: events[k] go with block k.
Channels render(Session& s, const Channels& in, const std::vector<std::vector<ParamEvent>>& events) {
  Channels out;
  const std::size_t blocks = in[0].size() / kBlock;
  for (std::size_t b = 0; b < blocks; ++b)
    append(out,
           s.process(slice(in, b * kBlock, kBlock), kBlock, b < events.size() ? events[b] : std::vector<ParamEvent>{}));
  return out;
}

TEST_F(EngineE2e, ActivationBuildsTheEngine) {
  struct Case {
    const char* name;
    double os;
  };
  const Case cases[] = {{"OFF", 0}, {"2x", 1}, {"4x", 2}};
  std::vector<std::uint32_t> latencies;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = started(false, state_with({set("os", c.os)}));
    const std::uint32_t lat = s->latency();
    EXPECT_GT(lat, 0u);
    latencies.push_back(lat);
    const Channels in = sine(1000.0, 0.25, 24000);
    const Channels out = s->process(in, kBlock);
    EXPECT_NE(out, in);
    // Flat faders: the board is close to unity gain at 1 kHz.
    EXPECT_NEAR(gain_db(out, in, 4800, 19200), 0.0, 0.5);

    // POWER off: the input delayed by the reported latency, bit for bit.
    auto off = started(false, state_with({set("os", c.os), set("power", 0.0)}));
    const Channels noise = testhost::sine_signal(kRate, 2, 0.2, 440.0, 0.5).channels;
    const Channels dry = off->process(noise, 256);
    for (std::size_t ch = 0; ch < 2; ++ch)
      for (std::size_t k = lat; k < dry[ch].size(); ++k) ASSERT_EQ(dry[ch][k], noise[ch][k - lat]) << ch << " " << k;
  }
  EXPECT_LT(latencies[0], latencies[1]);
  EXPECT_LT(latencies[1], latencies[2]);
}

// Offline: a fader move is built and installed in the block it arrives in, then crossfaded
// over 15 ms; 40 ms later the new response has settled.
TEST_F(EngineE2e, FaderChangeReachesTheSoundOffline) {
  auto s = started(true);
  const Channels in = sine(1000.0, 0.1, 40 * kBlock);
  std::vector<std::vector<ParamEvent>> ev(40);
  ev[10] = {set("l_band_16", 12.0)};
  const Channels out = render(*s, in, ev);
  const double before = gain_db(out, in, 9 * kBlock, kBlock);
  const double final_gain = gain_db(out, in, 30 * kBlock, 10 * kBlock);
  EXPECT_NEAR(before, 0.0, 0.5);
  EXPECT_GT(final_gain, 9.0);
  EXPECT_GT(gain_db(out, in, 10 * kBlock, kBlock), before + 1.0) << "the change block already moves";
  for (std::size_t b = 14; b < 40; ++b) EXPECT_NEAR(gain_db(out, in, b * kBlock, kBlock), final_gain, 0.1) << b;
}

// Real time: the worker builds the model while the old one keeps playing; once the sound
// starts to move it settles within the 15 ms crossfade (plus the band's own settling).
TEST_F(EngineE2e, FaderChangeReachesTheSoundThroughTheWorker) {
  auto s = started(false);
  const Channels tone = sine(1000.0, 0.1, kBlock);  // whole periods: every block is the same
  std::vector<double> gains;
  const bool settled = wait_until([&] {
    const bool change = gains.size() == 5;
    const Channels out = s->process(
        tone, kBlock, change ? std::vector<ParamEvent>{set("l_band_16", 12.0)} : std::vector<ParamEvent>{});
    gains.push_back(gain_db(out, tone, 0, kBlock));
    return gains.size() > 20 && std::fabs(gains.back() - gains[4]) > 9.0 &&
           std::fabs(gains.back() - gains[gains.size() - 2]) < 0.01;
  });
  ASSERT_TRUE(settled) << "the boost never settled in the sound after " << gains.size() << " blocks";
  const double flat = gains[4];  // blocks 0 .. 2 hold the start of the signal
  EXPECT_NEAR(gains[3], flat, 0.01) << "nothing moves before the change";
  std::size_t first = 0;
  for (std::size_t b = 5; b < gains.size() && first == 0; ++b)
    if (std::fabs(gains[b] - flat) > 0.05) first = b;
  ASSERT_NE(first, 0u) << "the model never arrived";
  const double final_gain = gains.back();
  EXPECT_GT(final_gain - flat, 9.0);
  for (std::size_t b = first + 4; b < gains.size(); ++b) EXPECT_NEAR(gains[b], final_gain, 0.1) << b;
}

// Real time: 2x → 4x. The 2x engine plays until the worker's 4x engine arrives; in the block of
// the adoption the latency changes and the host is asked (from the main thread) to restart; the
// switch is smooth. The host hears the new latency in the activate of its restart.
TEST_F(EngineE2e, OversamplingSwitchCrossfadesViaTheWorker) {
  const std::uint32_t lat4 = started(false, state_with({set("os", 2.0)}))->latency();
  auto s = started(false);
  const std::uint32_t lat2 = s->latency();
  ASSERT_NE(lat2, lat4);
  const Channels tone = sine(1000.0, 0.25, kBlock);
  Channels out;
  int blocks = 0;
  const bool adopted = wait_until([&] {
    append(out,
           s->process(tone, kBlock, blocks == 3 ? std::vector<ParamEvent>{set("os", 2.0)} : std::vector<ParamEvent>{}));
    ++blocks;
    s->run_main_callback();
    return s->log().restart_requests.load() >= 1;
  });
  ASSERT_TRUE(adopted) << "the 4x engine never arrived (no restart requested)";
  EXPECT_GT(blocks, 3);
  for (int b = 0; b < 5; ++b) append(out, s->process(tone, kBlock));
  // No click: sample-to-sample steps stay within what a 0.25 sine at 1 kHz can do (×1.5).
  const double max_step = 0.25 * 2.0 * std::numbers::pi * 1000.0 / kRate * 1.5;
  for (std::size_t k = kBlock; k < out[0].size(); ++k) ASSERT_LE(std::fabs(out[0][k] - out[0][k - 1]), max_step) << k;
  EXPECT_EQ(s->latency(), lat2) << "unchanged for the host until it restarts";
  const int heard = s->log().latency_changed.load();
  s->stop();
  s->deactivate();
  ASSERT_TRUE(s->activate(kRate, 1, 1 << 16));
  EXPECT_EQ(s->latency(), lat4);
  EXPECT_EQ(s->log().latency_changed.load(), heard + 1);
}

// Offline: the new engine is built inside the block and mixed in by smoothstep over 1024
// samples, against the two engines rendered alone.
TEST_F(EngineE2e, OfflineOversamplingSwitchFollowsTheSmoothstep) {
  constexpr std::size_t kSwitch = 4;  // block
  const Channels in = sine(700.0, 0.25, 10 * kBlock);
  auto old_alone = started(true);
  const Channels ref_old = render(*old_alone, in, {});
  auto new_alone = started(true, state_with({set("os", 2.0)}));
  Channels ref_new(2, std::vector<float>(kSwitch * kBlock, 0.0f));
  append(ref_new, render(*new_alone, slice(in, kSwitch * kBlock, 6 * kBlock), {}));

  auto s = started(true);
  std::vector<std::vector<ParamEvent>> ev(10);
  ev[kSwitch] = {set("os", 2.0)};
  const Channels out = render(*s, in, ev);
  const std::size_t at = kSwitch * kBlock;
  for (std::size_t k = 0; k < out[0].size(); ++k) {
    float expected = ref_old[0][k];
    if (k >= at) {
      const float t = std::min(static_cast<float>(k - at) / 1024.0f, 1.0f);
      const float sm = t * t * (3.0f - 2.0f * t);
      expected = ref_old[0][k] + (ref_new[0][k] - ref_old[0][k]) * sm;
    }
    ASSERT_NEAR(out[0][k], expected, 1e-4) << k;
  }
}

TEST_F(EngineE2e, OfflineRendersAreBitIdentical) {
  const Channels in = testhost::sine_signal(kRate, 2, 0.3, 300.0, 0.4).channels;
  std::vector<std::vector<ParamEvent>> ev(30);
  ev[0] = {set("l_band_5", 6.0), set("mode", 1.0), set("r_level", 0.3), set("xfmr", 1.0)};
  ev[5] = {set("os", 2.0)};
  ev[8] = {set("l_band_20", -8.0), set("r_band_3", 4.0)};
  ev[20] = {set("l_level", 0.8), set("os", 0.0)};
  Channels a, b;
  {
    auto s = started(true);
    a = render(*s, in, ev);
  }
  {
    auto s = started(true);
    b = render(*s, in, ev);
  }
  ASSERT_EQ(a.size(), 2u);
  for (std::size_t c = 0; c < 2; ++c) {
    ASSERT_EQ(a[c].size(), b[c].size());
    EXPECT_EQ(std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(float)), 0) << c;
  }
}

// A state load on the main thread while the audio thread keeps processing: the instance is
// re-initialised (a new engine for the new oversampling choice, built without holding up the
// audio thread), the host is asked to restart for the new latency, and the loaded fader reaches
// the sound afterwards.
TEST_F(EngineE2e, StateLoadDuringPlaybackReinitialises) {
  const std::vector<std::uint8_t> blob = state_with({set("os", 0.0), set("l_band_16", 12.0)});
  const std::uint32_t lat1 = started(false, blob)->latency();
  auto s = started(false);
  const std::uint32_t lat2 = s->latency();
  ASSERT_NE(lat1, lat2);
  const Channels tone = sine(1000.0, 0.1, kBlock);
  std::atomic<bool> stop{false};
  std::atomic<bool> loaded{false};
  std::atomic<int> blocks{0};
  std::atomic<int> blocks_after{0};
  std::atomic<double> last_gain_after{-100.0};
  std::vector<double> gains_after;  // the audio thread's until it is joined
  std::thread audio([&] {
    while (!stop.load()) {
      const bool was_loaded = loaded.load();
      const Channels out = s->process(tone, kBlock);
      if (was_loaded) {
        gains_after.push_back(gain_db(out, tone, 0, kBlock));
        last_gain_after.store(gains_after.back());
        ++blocks_after;
      }
      ++blocks;
      // Paced like a host's audio thread, leaving the worker room on a busy machine.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_TRUE(wait_until([&] { return blocks.load() >= 5; })) << "the audio thread never processed";
  const int heard = s->log().latency_changed.load();
  EXPECT_TRUE(s->load_state(blob));
  loaded.store(true);
  EXPECT_GE(s->log().restart_requests.load(), 1) << "the new latency asks for a restart";
  EXPECT_EQ(s->log().latency_changed.load(), heard);
  EXPECT_TRUE(wait_until([&] { return blocks_after.load() > 10 && last_gain_after.load() > 9.0; }))
      << "the loaded fader never reached the sound";
  stop.store(true);
  audio.join();
  ASSERT_GT(gains_after.size(), 10u);
  EXPECT_GT(gains_after.back(), 9.0);
  s->run_main_callback();
  s->stop();
  s->deactivate();
  ASSERT_TRUE(s->activate(kRate, 1, 1 << 16));
  EXPECT_EQ(s->latency(), lat1);
  EXPECT_EQ(s->log().latency_changed.load(), heard + 1) << "heard inside the restart's activate";
}

// The host hears of a latency change only inside activate, whatever changed it: an active
// instance asks for a restart, an inactive one keeps the value for its next activate. The
// test host records any changed() outside activate as a breach (checked after every test).
TEST_F(EngineE2e, LatencyChangesReachTheHostOnlyInsideActivate) {
  const std::vector<std::uint8_t> four = state_with({set("os", 2.0)});
  const std::uint32_t lat4 = started(false, four)->latency();
  const Channels tone = sine(1000.0, 0.1, kBlock);
  // Blocks, each followed by the main-thread callback, until the plug-in asks for a restart.
  const auto play_until_restart = [&](Session& s, const ParamEvent& change) {
    bool first = true;
    return wait_until([&] {
      s.process(tone, kBlock, first ? std::vector<ParamEvent>{change} : std::vector<ParamEvent>{});
      first = false;
      s.run_main_callback();
      return s.log().restart_requests.load() >= 1;
    });
  };
  struct Road {
    const char* name;
    std::function<void(Session&)> go;
    bool active_after;
  };
  const Road roads[] = {
      {"oversampling changed by value", [&](Session& s) { EXPECT_TRUE(play_until_restart(s, set("os", 2.0))); }, true},
      {"oversampling changed by modulation",
       [&](Session& s) {
         EXPECT_TRUE(play_until_restart(s, ParamEvent{0, fw::param_hash("os"), 1.0, true}));
       },
       true},
      {"state load while active",
       [&](Session& s) {
         EXPECT_TRUE(s.load_state(four));
         EXPECT_GE(s.log().restart_requests.load(), 1);
       },
       true},
      {"state load while inactive",
       [&](Session& s) {
         s.stop();
         s.deactivate();
         EXPECT_TRUE(s.load_state(four));
         EXPECT_EQ(s.log().restart_requests.load(), 0);
       },
       false},
      {"deactivate racing the main-thread callback",
       [&](Session& s) {
         bool first = true;
         EXPECT_TRUE(wait_until([&] {
           s.process(tone, kBlock, first ? std::vector<ParamEvent>{set("os", 2.0)} : std::vector<ParamEvent>{});
           first = false;
           return s.callback_pending();
         })) << "the new engine never arrived";
         s.stop();
         s.deactivate();
         s.run_main_callback();
         EXPECT_EQ(s.log().restart_requests.load(), 0);
       },
       false},
  };
  for (const Road& r : roads) {
    SCOPED_TRACE(r.name);
    auto s = started(false);
    const std::uint32_t lat2 = s->latency();
    ASSERT_NE(lat2, lat4);
    const int heard = s->log().latency_changed.load();
    r.go(*s);
    EXPECT_EQ(s->latency(), lat2) << "the host keeps the latency it heard until it activates again";
    EXPECT_EQ(s->log().latency_changed.load(), heard);
    if (r.active_after) {
      s->stop();
      s->deactivate();
    }
    ASSERT_TRUE(s->activate(kRate, 1, 1 << 16));
    EXPECT_EQ(s->latency(), lat4);
    EXPECT_EQ(s->log().latency_changed.load(), heard + 1) << "heard once, inside activate";
    for (const std::string& b : testhost::take_contract_breaches()) ADD_FAILURE() << b;
  }
}

// A reset during an engine crossfade ends it: from then on only the new engine plays, exactly
// as an instance that was activated with the new choice and reset at the same moment.
TEST_F(EngineE2e, ResetDuringCrossfadeEndsIt) {
  const Channels in = sine(700.0, 0.25, 12 * kBlock);
  std::vector<std::vector<ParamEvent>> ev(12);
  ev[4] = {set("os", 2.0)};  // crossfade of 1024 samples: still running after block 5
  auto a = started(true);
  auto b = started(true, state_with({set("os", 2.0)}));
  Channels out_a = render(*a, slice(in, 0, 6 * kBlock), ev);
  Channels out_b = render(*b, slice(in, 0, 6 * kBlock), {});
  a->plugin()->reset(a->plugin());
  b->plugin()->reset(b->plugin());
  const Channels tail_a = render(*a, slice(in, 6 * kBlock, 6 * kBlock), {});
  const Channels tail_b = render(*b, slice(in, 6 * kBlock, 6 * kBlock), {});
  double diff = 0.0;
  for (std::size_t k = 0; k < tail_a[0].size(); ++k)
    diff = std::max(diff, static_cast<double>(std::fabs(tail_a[0][k] - tail_b[0][k])));
  EXPECT_LT(diff, 1e-5);
  // Before the reset the two differ: the old engine is still mixed in.
  double mixing = 0.0;
  for (std::size_t k = 5 * kBlock; k < 6 * kBlock; ++k)
    mixing = std::max(mixing, static_cast<double>(std::fabs(out_a[0][k] - out_b[0][k])));
  EXPECT_GT(mixing, 1e-3);
}

}  // namespace

namespace {

// Mono: one channel through the left board, also while an engine crossfade runs.
TEST_F(EngineE2e, MonoRunsTheLeftBoardThroughAnOversamplingSwitch) {
  auto s = Session::create(*module_);
  ASSERT_TRUE(s.ok());
  Session& m = **s;
  ASSERT_TRUE(m.select_config(1));
  m.set_offline(true);
  ASSERT_TRUE(m.activate(kRate, 1, kBlock));
  ASSERT_TRUE(m.start());
  Channels in = sine(1000.0, 0.1, 8 * kBlock);
  in.resize(1);
  std::vector<std::vector<ParamEvent>> ev(8);
  ev[0] = {set("l_band_16", 12.0), set("r_band_16", -12.0), set("mode", 1.0)};
  ev[2] = {set("os", 0.0)};
  const Channels out = render(m, in, ev);
  ASSERT_EQ(out.size(), 1u);
  for (float v : out[0]) ASSERT_TRUE(std::isfinite(v));
  EXPECT_NEAR(gain_db(out, in, 6 * kBlock, 2 * kBlock), 12.0, 1.0) << "the left board's +12 dB, not the right's -12 dB";
}

}  // namespace
