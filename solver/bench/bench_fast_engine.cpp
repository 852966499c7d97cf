// The fast composite engine against the whole fast-engine board as a block engine (all seven
// rows, F4–F6 simulated as circuit elements): time per sample at 48 kHz, decimation 1 and 4,
// on a 1 kHz sine of 0.1 V (small signal) and 4 V (the section's diodes conducting).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <utility>

#include "base/src/fatal.h"
#include "solver/generated/fast_stored.h"
#include "solver/src/lib/block_tables.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/netlist.h"
#include "solver/src/rt_fast/fast_engine.h"

using namespace solver;

namespace {

constexpr double kRate = 48000.0;

const Circuit& board() {
  static const Circuit c = [] {
    auto n = parse_netlist(skryte::FAST_NETLIST());
    if (!n.ok()) base::fatal("fast board: " + n.error());
    return build_circuit(std::move(n).take());
  }();
  return c;
}

template <class Engine>
void run(benchmark::State& state, Engine& e) {
  const double amp = static_cast<double>(state.range(1)) / 10.0;
  const double w = 2.0 * 3.141592653589793 * 1000.0 / kRate;
  std::uint64_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(e.process_balanced(amp * std::sin(w * static_cast<double>(k++))));
}

// args: decimation, amplitude × 10 (V).
void BM_FastEngine(benchmark::State& state) {
  auto f = build_fast_engine(board(), ModelOptions::base(), 1.0 / kRate, static_cast<std::uint64_t>(state.range(0)));
  if (!f.ok()) base::fatal("fast engine: " + f.error());
  run(state, *f);
}
BENCHMARK(BM_FastEngine)->ArgNames({"dec", "amp10"})->ArgsProduct({{1, 4}, {1, 40}})->Unit(benchmark::kMicrosecond);

void BM_FastBoardBlocks(benchmark::State& state) {
  auto e = BlockEngine::create_decimated(board(), ModelOptions::base(), FAST_ENGINE_TABLE(), 1.0 / kRate,
                                         static_cast<std::uint64_t>(state.range(0)));
  if (!e.ok()) base::fatal("fast board: " + e.error());
  run(state, *e);
}
BENCHMARK(BM_FastBoardBlocks)
    ->ArgNames({"dec", "amp10"})
    ->ArgsProduct({{1, 4}, {1, 40}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
