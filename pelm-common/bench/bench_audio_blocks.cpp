// Per-sample cost of the audio path's stand-alone blocks, one second of audio at 48 kHz per
// iteration; per_sample is the time per host sample (n = ns).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "pelm-common/src/resample/resampler.h"
#include "pelm-common/src/ticho/silence_gate.h"
#include "pelm-common/src/xfmr/transformer_stage.h"

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kSamples = 48000;

std::vector<float> test_signal(float amp) {
  std::vector<float> x(kSamples);
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = amp * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 997.0 * static_cast<double>(i) / kRate));
  return x;
}

void per_sample(benchmark::State& st) {
  st.counters["per_sample"] = benchmark::Counter(
      static_cast<double>(kSamples), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Resampler around identity processing: {factor, decimation} = Off, Up2, Up4, Down2, Down4.
void BM_Resampler(benchmark::State& st) {
  common::Resampler r(static_cast<std::uint8_t>(st.range(0)), static_cast<std::uint8_t>(st.range(1)));
  const std::vector<float> x = test_signal(0.5f);
  std::array<float, 4> buf{};
  for (auto _ : st) {
    float acc = 0.0f;
    for (float v : x) {
      r.push(v, buf);
      acc += r.pull(buf);
    }
    benchmark::DoNotOptimize(acc);
  }
  per_sample(st);
}
BENCHMARK(BM_Resampler)
    ->ArgNames({"factor", "decim"})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({4, 1})
    ->Args({1, 2})
    ->Args({1, 4});

// Transformer stage at 48 kHz (2x inside): {on, xsat}.
void BM_TransformerStage(benchmark::State& st) {
  common::TransformerStage stage(kRate, 11.233724381389269);
  const bool on = st.range(0) != 0;
  stage.drive_target = common::xsat_drive(static_cast<std::uint32_t>(st.range(1)));
  stage.reset();
  const std::vector<float> x = test_signal(0.25f);
  for (auto _ : st) {
    float acc = 0.0f;
    for (float v : x) acc += stage.process_sample(v, on);
    benchmark::DoNotOptimize(acc);
  }
  per_sample(st);
}
BENCHMARK(BM_TransformerStage)
    ->ArgNames({"on", "xsat"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({1, 4})
    ->Unit(benchmark::kMillisecond);

// Silence gate over stereo blocks of 512 while fading and closed (silent input), and open.
void BM_SilenceGate(benchmark::State& st) {
  const bool silent = st.range(0) != 0;
  common::SilenceGate gate;
  std::vector<float> l(512), r(512);
  const std::array<std::span<float>, 2> ch{std::span<float>(l), std::span<float>(r)};
  for (auto _ : st) {
    gate.silent_samples = 96000;
    gate.fade_pos = 0;
    for (std::size_t b = 0; b < kSamples / 512; ++b) {
      std::fill(l.begin(), l.end(), 5e-6f);
      std::fill(r.begin(), r.end(), 5e-6f);
      gate.process(ch, silent, kRate);
      benchmark::DoNotOptimize(l.data());
    }
  }
  st.counters["per_sample"] = benchmark::Counter(
      static_cast<double>(kSamples / 512 * 512),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SilenceGate)->ArgNames({"silent"})->Arg(0)->Arg(1);

}  // namespace
