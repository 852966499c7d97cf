// The plug-in instance driven directly through its framework hooks.
#include "plugins/pelm-v91/src/lib/eq_plugin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "base/src/log.h"
#include "testsupport/alloc_counter.h"
#include "testsupport/wait.h"

namespace {

using plugin::EqPlugin;

std::vector<std::string>& log_lines() {
  static std::vector<std::string> lines;
  return lines;
}
void capture(base::Level, std::string_view, std::string_view m) { log_lines().emplace_back(m); }

fw::BufferConfig config(float rate, std::uint32_t max_frames, bool offline) {
  return fw::BufferConfig{rate, 1, max_frames, offline ? fw::ProcessMode::Offline : fw::ProcessMode::Realtime};
}

std::vector<std::vector<float>> tone(std::size_t frames) {
  std::vector<std::vector<float>> c(2, std::vector<float>(frames));
  for (std::size_t k = 0; k < frames; ++k)
    c[0][k] = c[1][k] = static_cast<float>(0.3 *
                                           std::sin(2.0 * std::numbers::pi * 500.0 * static_cast<double>(k) / 48000.0));
  return c;
}

// Runs `audio` through `p` in blocks of `block` frames.
void run(EqPlugin& p, std::vector<std::vector<float>>& audio, std::size_t block) {
  for (std::size_t at = 0; at < audio[0].size(); at += block) {
    float* ch[2] = {audio[0].data() + at, audio[1].data() + at};
    fw::AudioBlock b{ch, 2, static_cast<std::uint32_t>(std::min(block, audio[0].size() - at))};
    fw::ProcessContext ctx(0, true);
    p.process(b, ctx);
  }
}

TEST(EqPlugin, InvalidRatesFailSilentlyAndChangeNothing) {
  auto p = EqPlugin::create();
  fw::InitContext ctx(0);
  ASSERT_TRUE(p->initialize(config(48000.0f, 512, false), ctx));
  const pelm::StereoEngine* engine = p->engine();
  ASSERT_NE(engine, nullptr);
  base::set_log_sink(&capture);
  log_lines().clear();
  const float rates[] = {0.0f, -48000.0f, std::nanf(""), std::numeric_limits<float>::infinity()};
  for (float r : rates) {
    SCOPED_TRACE(r);
    EXPECT_FALSE(p->initialize(config(r, 512, false), ctx));
    EXPECT_EQ(p->engine(), engine);
    EXPECT_EQ(p->sample_rate(), 48000.0);
  }
  EXPECT_TRUE(log_lines().empty());
  base::set_log_sink(nullptr);
}

TEST(EqPlugin, ReactivationKeepsTheEngineOnlyForTheSameRateAndChoice) {
  auto p = EqPlugin::create();
  fw::InitContext ctx(0);
  ASSERT_TRUE(p->initialize(config(48000.0f, 512, false), ctx));
  const pelm::StereoEngine* first = p->engine();
  EXPECT_EQ(ctx.latency(), first->latency());
  ASSERT_TRUE(p->initialize(config(48000.0f, 256, false), ctx));
  EXPECT_EQ(p->engine(), first);
  ASSERT_TRUE(p->initialize(config(44100.0f, 256, false), ctx));
  ASSERT_NE(p->engine(), nullptr);
  EXPECT_EQ(p->engine()->host_rate, 44100.0);
  p->eq_params()->os->set_plain(0.0);
  ASSERT_TRUE(p->initialize(config(44100.0f, 256, false), ctx));
  EXPECT_EQ(p->engine()->factor, 1);
}

// A host may announce blocks of up to 2^31 - 1 frames: the crossfade copies are capped and a
// long block is crossfaded in pieces, with the same result as short blocks.
TEST(EqPlugin, HugeMaximumBlockIsCrossfadedInPieces) {
  constexpr std::size_t kFrames = 3 * plugin::kCrossfadeChunk / 2 + 321;
  std::vector<std::vector<float>> outs[2];
  const std::size_t blocks[2] = {kFrames, 500};
  for (int k = 0; k < 2; ++k) {
    auto p = EqPlugin::create();
    fw::InitContext ctx(0);
    ASSERT_TRUE(p->initialize(config(48000.0f, std::numeric_limits<std::int32_t>::max(), true), ctx));
    p->reset();
    p->eq_params()->os->set_plain(2.0);  // 2x → 4x, built in the first block
    outs[k] = tone(kFrames);
    run(*p, outs[k], blocks[k]);
    EXPECT_EQ(p->engine()->factor, 4);
  }
  for (int c = 0; c < 2; ++c) {
    double diff = 0.0;
    for (std::size_t k = 0; k < kFrames; ++k)
      diff = std::max(diff, static_cast<double>(std::fabs(outs[0][c][k] - outs[1][c][k])));
    EXPECT_LT(diff, 1e-6) << c;
  }
}

TEST(EqPlugin, ResetEndsACrossfadeAndTheNextBlockRetiresTheOldEngine) {
  auto p = EqPlugin::create();
  fw::InitContext ctx(0);
  ASSERT_TRUE(p->initialize(config(48000.0f, 256, true), ctx));
  p->eq_params()->os->set_plain(0.0);
  auto audio = tone(256);
  run(*p, audio, 256);
  EXPECT_TRUE(p->crossfading()) << "1024 samples: still fading after 256";
  p->reset();
  run(*p, audio, 256);
  EXPECT_FALSE(p->crossfading());
  EXPECT_EQ(p->engine()->factor, 1);
}

}  // namespace

namespace {

void one_frame(EqPlugin& p, fw::ProcessContext& ctx) {
  float l = 0.1f, r = 0.1f;
  float* ch[2] = {&l, &r};
  fw::AudioBlock b{ch, 2, 1};
  p.process(b, ctx);
}

// A BuildEngine that the full worker queue refuses leaves no pending mark: a later block asks
// again and the engine is replaced. The queue is filled by corrector requests while the worker
// is busy with its first corrector model (which also builds its corrector network).
// Sets up a refused 4x build request: the queue of two is full when the oversampling changes.
// Whether it is full depends on how far the worker got meanwhile, so the caller retries.
std::unique_ptr<EqPlugin> plugin_with_refused_request(fw::InitContext& ictx, fw::ProcessContext& ctx) {
  auto p = EqPlugin::create(2);
  if (!p->initialize(config(48000.0f, 64, false), ictx)) return nullptr;
  const auto& params = *p->eq_params();
  params.mode->set_plain(1.0);
  params.left.bands[3]->set_plain(5.0);
  params.right.bands[7]->set_plain(-4.0);
  one_frame(*p, ctx);  // left request taken by the worker, right one queued
  if (!p->initialize(config(48000.0f, 64, false), ictx)) return nullptr;  // engine kept, requests forgotten
  one_frame(*p, ctx);                                                     // asked again: the queue is full
  params.os->set_plain(2.0);
  one_frame(*p, ctx);
  if (p->rebuild_pending()) return nullptr;
  return p;
}

TEST(EqPlugin, RefusedEngineBuildIsAskedForAgain) {
  fw::InitContext ictx(0);
  fw::ProcessContext ctx(0, false);
  std::unique_ptr<EqPlugin> p;
  for (int attempt = 0; attempt < 50 && !p; ++attempt) p = plugin_with_refused_request(ictx, ctx);
  ASSERT_TRUE(p) << "the build request was never refused in 50 attempts";
  EXPECT_TRUE(testsupport::wait_until([&] {
    one_frame(*p, ctx);
    return p->engine()->factor == 4;
  })) << "the 4x engine was never asked for again and adopted";
}

}  // namespace

namespace {

// Real time, 2x → 4x: the engine is built and the old one freed on the worker; the audio
// thread's blocks, through adoption, crossfade and retirement, allocate nothing.
TEST(EqPlugin, RealTimeOversamplingSwitchAllocatesNothingOnTheAudioThread) {
  auto p = EqPlugin::create();
  fw::InitContext ictx(0);
  ASSERT_TRUE(p->initialize(config(48000.0f, 256, false), ictx));
  p->reset();
  auto audio = tone(256);
  float* ch[2] = {audio[0].data(), audio[1].data()};
  fw::ProcessContext ctx(0, false);
  fw::AudioBlock b{ch, 2, 256};
  p->process(b, ctx);  // first block: ramps and levels settle
  p->eq_params()->os->set_plain(2.0);
  bool faded = false;
  int blocks = 0;
  std::size_t allocs = 0;
  const bool done = testsupport::wait_until([&] {
    {
      testsupport::AllocCounter count;
      p->process(b, ctx);
      allocs = count.count();
    }
    ++blocks;
    faded = faded || p->crossfading();
    return allocs != 0 || (faded && !p->crossfading());
  });
  ASSERT_EQ(allocs, 0u) << "block " << blocks;
  ASSERT_TRUE(done) << "the 4x engine never arrived and faded in";
  EXPECT_TRUE(faded);
  EXPECT_FALSE(p->crossfading());
  EXPECT_EQ(p->engine()->factor, 4);
  EXPECT_EQ(ctx.latency(), p->engine()->latency());
}

// Real time, STEREO: a band fader and LEVEL move in every block. The requests go to the
// worker, its models are installed with a crossfade and LEVEL is written into the back
// network's potentiometer; no block allocates on the audio thread.
TEST(EqPlugin, BandFaderAndLevelMovingAllocateNothingOnTheAudioThread) {
  auto p = EqPlugin::create();
  fw::InitContext ictx(0);
  ASSERT_TRUE(p->initialize(config(48000.0f, 256, false), ictx));
  p->reset();
  const auto& params = *p->eq_params();
  params.mode->set_plain(1.0);
  auto audio = tone(256);
  float* ch[2] = {audio[0].data(), audio[1].data()};
  fw::ProcessContext ctx(0, false);
  fw::AudioBlock b{ch, 2, 256};
  p->process(b, ctx);
  const pelm::BoardEngine& left = p->engine()->boards[0];
  pelm::BandSettings shown = left.models.current_settings;
  const double level_before = left.applied_level;
  int blocks = 0, installed = 0;
  std::size_t allocs = 0;
  const bool done = testsupport::wait_until([&] {
    params.left.bands[9]->set_plain(-6.0 + static_cast<double>(blocks % 13));
    params.left.level->set_plain(0.3 + 0.004 * static_cast<double>(blocks % 100));
    {
      testsupport::AllocCounter count;
      p->process(b, ctx);
      allocs = count.count();
    }
    ++blocks;
    if (!(left.models.current_settings == shown)) {
      shown = left.models.current_settings;
      ++installed;
    }
    return allocs != 0 || installed >= 3;
  });
  ASSERT_EQ(allocs, 0u) << "block " << blocks;
  ASSERT_TRUE(done) << "fewer than three models arrived";
  EXPECT_NE(left.applied_level, level_before);
}

}  // namespace
