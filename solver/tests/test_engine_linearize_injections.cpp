// Linearisation with the output currents of soft-clipping op-amps as extra inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine_analysis_helpers.h"
#include "engine_fixtures.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/rt_blocks/block_engine.h"

namespace solver {
namespace {

namespace ef = engine_fixture;
using engine_analysis::take;
using Target = std::pair<std::size_t, std::size_t>;

constexpr double kDt = 1.0 / 48000.0;
constexpr double kAuxR = 1e9;

const Circuit& opamp_stage() {
  static const Circuit c = [] {
    auto read = load_circuit_file(std::string(PELM_SOURCE_DIR) + "/solver/tests/data/opamp_stage.net");
    if (!read.ok()) ADD_FAILURE() << read.error();
    return std::move(read).take();
  }();
  return c;
}

// The op-amp stage in one row, soft-clipping op-amps, with an aux input through 1 GΩ at OUT,
// the output of U2's follower that drives C1; settled at rest.
BlockEngine opamp_engine() {
  ModelOptions o;
  o.input1 = "IN";
  o.input2 = "IN";
  o.opamp_macros = true;
  o.opamp_kdb = 0.5;
  o.aux_inputs = {"OUT"};
  o.aux_input_r = {kAuxR};
  const std::vector<BlockSpec> table = {
      {std::nullopt,
       "all",
       {"IN", "N1", "L1_xl", "A1", "U1_x1", "OUT", "A2", "U1_x7", "B7", "U2_x1", "U2_x7"},
       {},
       false}};
  BlockEngine e = take(BlockEngine::create(opamp_stage(), o, table, kDt));
  for (int k = 0; k < 2000; ++k) e.step(0.0, 0.0, {});
  return e;
}

std::vector<std::size_t> opamp_outputs() {
  return {opamp_stage().nodes.at("OUT"), opamp_stage().nodes.at("A1"), opamp_stage().nodes.at("N1")};
}

// The pair of the soft-clipping op-amp driving `node`.
Target target_at(const BlockEngine& e, std::size_t node) {
  for (const OpAmpClipRecord& r : e.collect_device_records()) {
    if (r.output_node == node) return {r.block, r.device};
  }
  ADD_FAILURE() << "no soft-clipping op-amp drives node " << node;
  return {0, 0};
}

std::vector<double> column(const std::vector<double>& m, std::size_t rows, std::size_t cols, std::size_t k) {
  std::vector<double> v(rows);
  for (std::size_t r = 0; r < rows; ++r) v[r] = m[r * cols + k];
  return v;
}

double largest(const std::vector<double>& v) {
  double m = 0.0;
  for (double e : v) m = std::max(m, std::fabs(e));
  return m;
}

bool same_model(const MimoModel& l, const MimoModel& r) {
  return l.a == r.a && l.b == r.b && l.c == r.c && l.d == r.d && l.drift == r.drift && l.x0 == r.x0 && l.y0 == r.y0 &&
         l.n == r.n && l.p == r.p && l.q == r.q;
}

// A current g leaving OUT is an aux voltage −g·R behind R: the injected op-amp's columns are
// −R × those of the aux input, in the states and in the outputs. A pair naming a resistor is
// skipped and leaves zero columns. The engine is not changed.
TEST(EngineLinearizeInjections, InjectedCurrentActsAsMinusRTimesAnAuxInput) {
  BlockEngine e = opamp_engine();
  const BlockEngine before = e;
  const std::vector<std::size_t> outputs = opamp_outputs();
  const Target op = target_at(e, outputs[0]);
  const Target resistor{op.first, 0};
  ASSERT_NE(e.blocks[op.first].system.devices[op.second].get_if<OpAmp2>(), nullptr);
  ASSERT_NE(e.blocks[resistor.first].system.devices[0].get_if<R>(), nullptr);
  const std::vector<Target> injections = {op, resistor};

  const std::optional<MimoModel> m = e.linearize_with_injections(outputs, 1, injections, 1e-3, 1e-8);
  ASSERT_TRUE(m.has_value());
  const std::size_t n = m->n, p = m->p, q = m->q;
  ASSERT_EQ(p, 4u);  // input a, the aux input, the op-amp, the resistor
  ASSERT_EQ(q, 3u);
  ASSERT_GT(n, 0u);
  for (const auto& [matrix, rows] : {std::pair{&m->b, n}, std::pair{&m->d, q}}) {
    const std::vector<double> aux = column(*matrix, rows, p, 1);
    const std::vector<double> inj = column(*matrix, rows, p, 2);
    ASSERT_GT(largest(inj), 0.0);
    for (std::size_t r = 0; r < rows; ++r) EXPECT_NEAR(inj[r], -kAuxR * aux[r], 1e-6 * largest(inj)) << "row " << r;
    EXPECT_EQ(largest(column(*matrix, rows, p, 3)), 0.0);
  }
  EXPECT_GT(std::fabs(m->d[0 * p + 2]), 1e-3) << "OUT follows its own op-amp's current";

  // Without pairs it is linearize_mimo.
  const std::optional<MimoModel> plain = e.linearize_with_injections(outputs, 1, {}, 1e-3, 1e-8);
  const std::optional<MimoModel> mimo = e.linearize_mimo(outputs, 1, 1e-3);
  ASSERT_TRUE(plain.has_value() && mimo.has_value());
  EXPECT_TRUE(same_model(*plain, *mimo));

  EXPECT_EQ(e.x, before.x);
  EXPECT_EQ(engine_analysis::block_histories(e), engine_analysis::block_histories(before));
  EXPECT_EQ(e.blocks[op.first].system.devices[op.second].get_if<OpAmp2>()->inj, 0.0);
  BlockEngine twin = before;
  for (int k = 0; k < 20; ++k) {
    e.step(0.1 * std::sin(0.1 * k), 0.0, {});
    twin.step(0.1 * std::sin(0.1 * k), 0.0, {});
  }
  EXPECT_EQ(e.x, twin.x);
}

// The copies probe without the engine's budget: on the diode network a probe of 0.1 V with no
// evaluations to spare holds its sample and would read as no response at all.
TEST(EngineLinearizeInjections, BudgetOfTheEngineIsNotUsed) {
  const std::vector<BlockSpec> one_row = {{std::nullopt, "all", {"IN", "IN2", "N1", "N2", "N3"}, {}, false}};
  BlockEngine e = take(BlockEngine::create(ef::circuit(), ef::options(), one_row, kDt));
  const std::vector<std::size_t> outputs{ef::node("N2"), ef::node("N3")};
  const std::optional<MimoModel> free_model = e.linearize_with_injections(outputs, 0, {}, 0.1, 1e-8);
  ASSERT_TRUE(free_model.has_value());
  e.budget = EvalBudget{0.0, 1.0};
  e.credit = 0.0;
  const std::optional<MimoModel> budgeted = e.linearize_with_injections(outputs, 0, {}, 0.1, 1e-8);
  ASSERT_TRUE(budgeted.has_value());
  EXPECT_TRUE(same_model(*budgeted, *free_model));
  EXPECT_EQ(e.credit, 0.0);
}

TEST(EngineLinearizeInjections, NoModel) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const BlockEngine opamps = opamp_engine();
  const std::vector<std::size_t> outputs = opamp_outputs();
  const std::vector<Target> injections = {target_at(opamps, outputs[0])};
  // Block "a" loads N1 to N2 of the later block "b", so it reads N2 extrapolated.
  std::vector<BlockSpec> t = ef::table();
  t[0].loads = {{"N1", 10000.0, "N2"}};
  const BlockEngine backward = take(BlockEngine::create(ef::circuit(), ef::options(), t, kDt));
  const std::vector<BlockSpec> one_row = {{std::nullopt, "all", {"IN", "IN2", "N1", "N2", "N3"}, {}, false}};
  const BlockEngine diodes = take(BlockEngine::create(ef::circuit(), ef::options(), one_row, kDt));
  const std::vector<std::size_t> n3{ef::node("N3")};
  ASSERT_TRUE(diodes.linearize_with_injections(n3, 0, {}, 1e-3, 1e-8).has_value());
  ASSERT_FALSE(BlockEngine(diodes).step(1e6, 0.0, {}));

  struct Case {
    std::string name;
    const BlockEngine* engine;
    std::vector<std::size_t> outputs;
    std::vector<Target> injections;
    double h, g;
  };
  std::vector<Case> cases = {
      {"a backward link", &backward, n3, {}, 1e-3, 1e-8},
      {"a failing probe (1 MV into the diodes)", &diodes, n3, {}, 1e6, 1e-8},
  };
  for (const double bad : {0.0, -1e-3, inf, -inf, nan}) {
    cases.push_back({"h " + std::to_string(bad), &opamps, outputs, injections, bad, 1e-8});
    cases.push_back({"g " + std::to_string(bad), &opamps, outputs, injections, 1e-3, bad});
    cases.push_back({"g " + std::to_string(bad) + " without pairs", &opamps, outputs, {}, 1e-3, bad});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.engine->linearize_with_injections(c.outputs, 1, c.injections, c.h, c.g).has_value());
  }
}

}  // namespace
}  // namespace solver
