// The composite model per sample at 48 kHz on a 440 Hz sine of 0.5 V: both networks on block
// engines, the same with a modal surrogate in network B's place (a synthetic one of B's state
// size, for its cost only), network A with the auxiliary block in place of its side circuit,
// and both networks on single-system engines.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "base/src/fatal.h"
#include "solver/generated/composite_stored.h"
#include "solver/src/composite/composite_model.h"
#include "solver/src/lib/board_option_records.h"
#include "solver/tests/composite_fixtures.h"

using namespace solver;

namespace {

constexpr double kRate = 48000.0;

// arg: 0 block engines, 1 block engines with the surrogate, 2 auxiliary block, 3 single-system engines.
void BM_CompositeStep(benchmark::State& state) {
  const ModelOptions a = twelve_volt_switch_options(), b = twelve_volt_pot_options();
  const std::string& na = skryte::CMP_NETLIST_A();
  const std::string& nb = skryte::CMP_NETLIST_B();
  const double dt = 1.0 / kRate;
  const std::int64_t kind = state.range(0);
  auto r = kind == 2   ? assemble_aux_model(na, nb, a, b, dt)
           : kind == 3 ? assemble_rt_model(na, nb, a, b, dt)
                       : assemble_block_model(na, nb, a, b, dt, 1);
  if (!r.ok()) base::fatal("composite: " + r.error());
  CompositeModel m = std::move(r).take();
  if (kind == 1 && m.install_modal(composite_test::surrogate(m.modal_full_state.size())))
    base::fatal("surrogate refused");
  const double w = 2.0 * 3.141592653589793 * 440.0 / kRate;
  std::uint64_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(m.step(0.5 * std::sin(w * static_cast<double>(k++))));
  state.counters["failures"] = static_cast<double>(m.engine_a.failures() + m.engine_b.failures());
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_CompositeStep)->ArgName("kind")->DenseRange(0, 3);
