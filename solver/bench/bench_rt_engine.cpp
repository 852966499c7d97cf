// The single-system engine against the block engine on the same network: the board's front
// network (its own block table, cache 128, walk 32) and network B of the composite model (its
// block table), at 96 kHz on a 1 kHz sine (the front at host full scale, B at 1 V).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <utility>

#include "solver/generated/composite_stored.h"
#include "solver/src/lib/block_tables.h"
#include "solver/src/lib/board_option_records.h"
#include "solver/src/rt/rt_engine.h"
#include "solver/tests/board_engine_fixture.h"

using namespace solver;
namespace be = board_engine;

namespace {

constexpr double kRate = 96000.0;

const Circuit& network_b() {
  static const Circuit c = [] {
    auto n = parse_netlist(skryte::CMP_NETLIST_B());
    if (!n.ok()) base::fatal("network B: " + n.error());
    return build_circuit(std::move(n).take());
  }();
  return c;
}

template <class T>
T built(base::Result<T> r, const char* what) {
  if (!r.ok()) base::fatal(std::string(what) + ": " + r.error());
  return std::move(r).take();
}

// args: network (0 the board's front, 1 composite B), engine (0 blocks, 1 single system).
void BM_RtVsBlocks(benchmark::State& state) {
  const bool front = state.range(0) == 0;
  const bool single = state.range(1) == 1;
  const Circuit& circuit = front ? be::board() : network_b();
  const ModelOptions options = front ? be::network_options(ModelVariant::Front, kRate) : twelve_volt_pot_options();
  const double level = front ? be::kInputScale : 1.0;
  const double w = 2.0 * 3.141592653589793 * 1000.0 / kRate;
  std::uint64_t k = 0, failures = 0;
  if (single) {
    RtEngine e = built(RtEngine::create_trapezoid(circuit, options, 1.0 / kRate), "RtEngine");
    for (auto _ : state) {
      const double u = level * std::sin(w * static_cast<double>(k++));
      benchmark::DoNotOptimize(e.process_differential(u));
    }
    failures = e.failures;
    state.counters["unknowns"] = static_cast<double>(e.system.n);
  } else {
    BlockEngine e = front ? built(be::network(ModelVariant::Front, kRate), "front")
                          : built(BlockEngine::create(circuit, options, COMPOSITE_TABLE_B(), 1.0 / kRate), "B");
    for (auto _ : state) {
      const double u = level * std::sin(w * static_cast<double>(k++));
      benchmark::DoNotOptimize(e.process(u / 2.0, -u / 2.0));
    }
    for (const Block& b : e.blocks) failures += b.failures;
    state.counters["blocks"] = static_cast<double>(e.blocks.size());
  }
  state.counters["failed"] = static_cast<double>(failures);
}
BENCHMARK(BM_RtVsBlocks)->ArgNames({"net", "single"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
