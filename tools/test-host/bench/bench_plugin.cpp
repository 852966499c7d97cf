// The built .clap through the host interface at 48 kHz stereo, real-time rendering:
// CPU per second of audio by oversampling choice, and the block times under band-fader and
// LEVEL automation (worst and mean), the worker building corrector models meanwhile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "framework/src/param.h"
#include "tools/test-host/src/audio.h"
#include "tools/test-host/src/module.h"
#include "tools/test-host/src/session.h"

namespace {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kBlock = 512;

const testhost::Module& module() {
  static const std::unique_ptr<testhost::Module> m = [] {
    auto r = testhost::Module::load(PELM_CLAP_PATH);
    if (!r.ok()) base::fatal(r.error());
    return std::move(r).take();
  }();
  return *m;
}

testhost::ParamEvent set(const char* id, double v) { return {0, fw::param_hash(id), v, false}; }

std::unique_ptr<testhost::Session> started(double os) {
  auto s = std::move(testhost::Session::create(module())).take();
  s->process(testhost::Channels(2, std::vector<float>(16)), 16, {set("os", os)});
  const auto blob = s->save_state();
  auto p = std::move(testhost::Session::create(module())).take();
  if (!p->load_state(blob) || !p->activate(kRate, 1, kBlock) || !p->start()) base::fatal("activation failed");
  return p;
}

// One iteration: one second of a 1 kHz sine at -12 dBFS.
void BM_AudioSecond(benchmark::State& state) {
  auto s = started(static_cast<double>(state.range(0)));
  const auto block = testhost::sine_signal(kRate, 2, kBlock / kRate, 1000.0, 0.25).channels;
  const int blocks = static_cast<int>(kRate / kBlock);
  for (auto _ : state) {
    for (int b = 0; b < blocks; ++b) benchmark::DoNotOptimize(s->process(block, kBlock));
  }
  // Audio seconds per second of processing: the real-time factor; its inverse the CPU share.
  state.counters["realtime_factor"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AudioSecond)->Arg(0)->Arg(1)->Arg(2)->ArgName("os")->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Every block moves one band fader (cycling through the bands) and LEVEL.
void BM_BlockUnderAutomation(benchmark::State& state) {
  auto s = started(static_cast<double>(state.range(0)));
  const auto block = testhost::sine_signal(kRate, 2, kBlock / kRate, 1000.0, 0.25).channels;
  double worst = 0.0, total = 0.0;
  std::int64_t n = 0;
  const char* bands[] = {"l_band_3", "l_band_9", "l_band_16", "l_band_22", "l_band_27"};
  for (auto _ : state) {
    const double phase = static_cast<double>(n % 200) / 200.0;
    const std::vector<testhost::ParamEvent> ev = {set(bands[n % 5], -12.0 + 24.0 * phase),
                                                  set("l_level", 0.3 + 0.5 * phase)};
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(s->process(block, kBlock, ev));
    const double dt = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    worst = std::max(worst, dt);
    total += dt;
    ++n;
  }
  state.counters["worst_block_us"] = worst;
  state.counters["mean_block_us"] = total / static_cast<double>(std::max<std::int64_t>(n, 1));
  state.counters["block_budget_us"] = 1e6 * kBlock / kRate;
}
BENCHMARK(BM_BlockUnderAutomation)->Arg(0)->Arg(1)->ArgName("os")->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
