// Both boards at 48 kHz in 512-sample blocks: CPU seconds per audio second ("load") and the
// slowest block ("worst_ms"), for each oversampling choice with the transformer off and on,
// and with LEVEL moving on every sample (the back network rebuilt at every re-apply, each 32
// samples).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

#include "pelm-v91/src/lib/stereo_engine.h"
#include "pelm-v91/tests/controls_fixture.h"

namespace pelm {
namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = 512;

// LEVEL swept up and down between 0.2 and 0.9 once a second, moving on every sample as a
// smoother following host automation does; every re-apply (each 32 samples) rebuilds.
struct SweptLevel final : TestControls {
  double pos = 0.2;
  double dir = 1.0;
  float level_next(std::size_t board) override {
    if (board == 0) {
      pos += dir * 1.4 / kRate;
      if (pos > 0.9 || pos < 0.2) dir = -dir;
      levels = {static_cast<float>(pos), static_cast<float>(pos)};
    }
    return levels[board];
  }
};

void run_blocks(benchmark::State& state, std::uint8_t choice, bool xfmr, bool level_automation) {
  SweptLevel swept;
  TestControls plain;
  TestControls& c = level_automation ? static_cast<TestControls&>(swept) : plain;
  c.xfmr_on = xfmr;
  c.bands[0].gains[15] = 6.0f;
  c.bands[1] = c.bands[0];
  std::unique_ptr<StereoEngine> e = make_engine(kRate, choice, c, false);
  if (!e) {
    state.SkipWithError("engine did not build");
    return;
  }
  std::vector<float> l(kBlock), r(kBlock);
  const ClipIndicators clips;
  std::uint64_t t = 0;
  double worst = 0.0;
  std::uint64_t blocks = 0;
  for (auto _ : state) {
    for (std::size_t k = 0; k < kBlock; ++k, ++t) {
      const double ph = 2.0 * std::numbers::pi * static_cast<double>(t) / kRate;
      l[k] = static_cast<float>(0.3 * std::sin(440.0 * ph) + 0.1 * std::sin(3100.0 * ph));
      r[k] = l[k];
    }
    const std::span<float> ch[2] = {l, r};
    const auto t0 = std::chrono::steady_clock::now();
    e->process(c, ch, clips, true);
    const auto t1 = std::chrono::steady_clock::now();
    worst = std::max(worst, std::chrono::duration<double, std::milli>(t1 - t0).count());
    ++blocks;
    benchmark::DoNotOptimize(l.data());
  }
  const double audio_seconds = static_cast<double>(blocks * kBlock) / kRate;
  state.counters["load"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["worst_ms"] = worst;
}

void BM_Stereo48k(benchmark::State& state) {
  run_blocks(state, static_cast<std::uint8_t>(state.range(0)), state.range(1) != 0, false);
}
BENCHMARK(BM_Stereo48k)
    ->ArgNames({"os", "xfmr"})
    ->ArgsProduct({{1, 2, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void BM_Stereo48kLevelAutomation(benchmark::State& state) {
  run_blocks(state, static_cast<std::uint8_t>(state.range(0)), false, true);
}
BENCHMARK(BM_Stereo48kLevelAutomation)->ArgNames({"os"})->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace pelm
