// One transformer step per sample at 96 kHz (the stage's 2× rate for a 48 kHz host).
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "trafo/src/transformer_model.h"

namespace {

constexpr double kRate = 96000.0;

void BM_TransformerStep(benchmark::State& st) {
  const double peak = static_cast<double>(st.range(0)) / 10.0;
  const double freq = static_cast<double>(st.range(1));
  std::vector<double> drive(static_cast<std::size_t>(kRate));
  for (std::size_t i = 0; i < drive.size(); ++i)
    drive[i] = peak * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / kRate);
  trafo::TransformerState s = trafo::transformer_state(trafo::transformer_params(true), 1.0 / kRate, 2000.0);
  for (auto _ : st) {
    double acc = 0.0;
    for (double u : drive) acc += trafo::transformer_step(s, u).v_out;
    benchmark::DoNotOptimize(acc);
  }
  // Time per sample, printed with an SI prefix (n = ns).
  st.counters["per_sample"] = benchmark::Counter(
      static_cast<double>(drive.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  st.counters["passes_per_sample"] = static_cast<double>(s.iterations) /
                                     (static_cast<double>(drive.size()) * static_cast<double>(st.iterations()));
}
// {peak volts × 10, frequency}: small signal, the 20 V / 20 Hz figure, and deep saturation.
BENCHMARK(BM_TransformerStep)->Args({1, 1000})->Args({200, 20})->Args({400, 20})->Unit(benchmark::kMillisecond);

}  // namespace
