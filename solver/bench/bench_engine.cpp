// The board's front and back networks as block engines (cache 128, walk 32, back decimated
// by 4): time per internal sample at 48, 96 and 192 kHz on a 1 kHz sine at full scale and at
// 4× overload, and the time to build each network (DC start, partition, block builds).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "solver/tests/board_engine_fixture.h"

using namespace solver;
namespace be = board_engine;

namespace {

BlockEngine make(ModelVariant v, double rate) {
  auto e = be::network(v, rate);
  if (!e.ok()) base::fatal("board network: " + e.error());
  return std::move(e).take();
}

// args: network (0 front, 2 back), rate in Hz, level ×100 (host full scale for the front,
// where 100 is full scale; 10 V per 100 for the back).
void BM_EngineSample(benchmark::State& state) {
  const auto v = static_cast<ModelVariant>(state.range(0));
  const double rate = static_cast<double>(state.range(1));
  const double level = static_cast<double>(state.range(2)) / 100.0 * (v == ModelVariant::Back ? 10.0 : 1.0);
  BlockEngine e = make(v, rate);
  const double w = 2.0 * 3.141592653589793 * 1000.0 / rate;
  std::uint64_t k = 0;
  for (auto _ : state) {
    const double s = level * std::sin(w * static_cast<double>(k++));
    if (v == ModelVariant::Front) {
      const double u = s * be::kInputScale;
      benchmark::DoNotOptimize(e.process(u / 2.0, -u / 2.0));
    } else {
      benchmark::DoNotOptimize(e.process(s, 0.0));
    }
  }
  std::uint64_t single = 0, walk = 0, retries = 0, failures = 0;
  for (const Block& b : e.blocks) {
    single += b.single_step_accepts, walk += b.walk_accepts, retries += b.retries, failures += b.failures;
  }
  const auto per_sample = [](std::uint64_t c) {
    return benchmark::Counter(static_cast<double>(c), benchmark::Counter::kAvgIterations);
  };
  state.counters["single"] = per_sample(single);
  state.counters["walk"] = per_sample(walk);
  state.counters["retry"] = per_sample(retries);
  state.counters["failed"] = per_sample(failures);
}
BENCHMARK(BM_EngineSample)
    ->ArgNames({"net", "rate", "level"})
    ->ArgsProduct({{0, 2}, {48000, 96000, 192000}, {100, 400}})
    ->Unit(benchmark::kMicrosecond);

void BM_EngineBuild(benchmark::State& state) {
  const auto v = static_cast<ModelVariant>(state.range(0));
  be::board();  // the netlist is read once per process, outside the timing
  for (auto _ : state) benchmark::DoNotOptimize(make(v, 96000.0));
}
BENCHMARK(BM_EngineBuild)->ArgName("net")->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
