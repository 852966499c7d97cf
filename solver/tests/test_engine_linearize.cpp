/*
 * Compares the linear model taken from a block engine with the engine itself and with a divider
 * solved by hand. Fixture networks are built into engines, and linearize(out) gives the matrices
 * a, b, c, d with constant terms x0 and y0, or nothing when a block is nonlinear. The model's
 * state is the list of reactive histories, so it can be stepped beside process() and compared
 * after each sample. The other tests require that the call leaves the engine unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "compile_fixture.h"
#include "engine_fixtures.h"
#include "linear_engine_fixtures.h"
#include "solver/src/rt_blocks/block_engine.h"

namespace solver {
namespace {

namespace lf = linear_fixture;

constexpr double kDt = 1.0 / 48000.0;

BlockEngine make(const Circuit& circuit, const ModelOptions& o, const std::vector<BlockSpec>& table) {
  auto e = BlockEngine::create(circuit, o, table, kDt);
  if (!e.ok()) {
    // The failure is recorded first so that the build error is reported; without an engine to
    // return, the helper then goes to fatal instead of take().
    ADD_FAILURE() << e.error();
    base::fatal("fixture engine");
  }
  return std::move(e).take();
}

// Block order, then item order within a block, is the state order of the model: entry r here is
// compared with row r of a and b.
std::vector<double> histories(const BlockEngine& e) {
  std::vector<double> h;
  for (const Block& b : e.blocks) {
    for (const ReactiveItem& item : b.reactive) h.push_back(item.h);
  }
  return h;
}

// The offset of 0.3 from sample 100 on adds a jump, so the comparison covers more than a steady
// sine.
double input(int k) { return 1.5 * std::sin(0.07 * k) + (k >= 100 ? 0.3 : 0.0); }

TEST(EngineLinearize, StateSpaceReproducesTheEngineSampleBySample) {
  struct Case {
    const char* name;
    bool rail;
    std::vector<BlockSpec> table;
    const char* output;
  };
  std::vector<BlockSpec> own_theta = lf::two_rows();
  own_theta[1].theta = 0.7;
  const Case cases[] = {{"one row, with a rail", true, lf::one_row(), "N3"},
                        {"two rows, second with theta 0.7", true, own_theta, "N5"},
                        {"two rows, no fixed source", false, lf::two_rows(), "N3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockEngine e = make(lf::circuit(c.rail), lf::options(c.rail), c.table);
    const std::size_t out = lf::node(c.output, c.rail);
    const std::optional<StateSpace> ss = e.linearize(out);
    ASSERT_TRUE(ss.has_value());
    ASSERT_EQ(ss->n, 4u);  // C1..C4
    ASSERT_EQ(ss->a.size(), 16u);
    // A fixed source contributes a constant to the output. Without one, the constant terms must be
    // exactly 0.
    if (c.rail) {
      EXPECT_GT(std::fabs(ss->y0), 0.01);  // the rail's share of the output
    } else {
      EXPECT_EQ(ss->y0, 0.0);
      EXPECT_EQ(ss->x0, std::vector<double>(4, 0.0));
    }
    // The affine recurrence run alongside the engine from its operating point.
    std::vector<double> s = histories(e);
    // The floor of 1e-3 keeps the state tolerance usable when the engine starts from zero
    // histories: it is then 1e-9 · 1e-3 = 1e-12.
    const double h_scale = std::max(1e-3, std::fabs(*std::max_element(s.begin(), s.end())));
    for (int k = 0; k < 300; ++k) {
      SCOPED_TRACE(k);
      const double u = input(k);
      double y = ss->d * u + ss->y0;
      // The new state is built in its own vector because every row must read the old s; the output
      // y also uses the state from before the step.
      std::vector<double> next = ss->x0;
      for (std::size_t r = 0; r < 4; ++r) {
        y += ss->c[r] * s[r];
        next[r] += ss->b[r] * u;
        for (std::size_t i = 0; i < 4; ++i) next[r] += ss->a[r * 4 + i] * s[i];
      }
      e.process(u, 0.0);
      ASSERT_NEAR(e.x[out], y, 1e-9);
      const std::vector<double> h = histories(e);
      for (std::size_t r = 0; r < 4; ++r) ASSERT_NEAR(h[r], next[r], 1e-9 * h_scale);
      // The model goes on from its own prediction and not from the engine's histories, so a small
      // error in a or b would build up over the 300 samples.
      s = next;
    }
  }
}

TEST(EngineLinearize, NetworkWithoutCapacitancesIsADivider) {
  // a behind the 100 Ω input resistance, 1 kΩ to N1, 1 kΩ to the 10 V rail:
  //   V(N1) = (a / 1100 + 10 / 1000) / (1 / 1100 + 1 / 1000).
  using compile_test::Net;
  using compile_test::Part;
  const Circuit circuit = compile_test::circuit_of(
      {{"R1", "1k", "R"}, {"R2", "1k", "R"}, {"R6", "1k", "R"}},
      {{"IN", {"R1.1"}}, {"IN2", {"R6.1"}}, {"N1", {"R1.2", "R2.1"}}, {"VP", {"R2.2"}}, {"GND", {"R6.2"}}});
  ModelOptions o = lf::options();
  const std::vector<BlockSpec> table = {{std::nullopt, "r", {"IN", "IN2", "N1"}, {}, false}};
  const BlockEngine e = make(circuit, o, table);
  const std::optional<StateSpace> ss = e.linearize(circuit.nodes.at("N1"));
  ASSERT_TRUE(ss.has_value());
  // A network without states still has a model, with n = 0 and only d and y0 filled.
  EXPECT_EQ(ss->n, 0u);
  EXPECT_TRUE(ss->a.empty() && ss->b.empty() && ss->c.empty() && ss->x0.empty());
  // Expected are d = (1/1100)/g ≈ 0.476 and y0 = 0.01/g ≈ 5.24 V, each within a relative 1e-4.
  const double g = 1.0 / 1100.0 + 1.0 / 1000.0;
  EXPECT_NEAR(ss->d, (1.0 / 1100.0) / g, 1e-4 * ss->d);
  EXPECT_NEAR(ss->y0, (10.0 / 1000.0) / g, 1e-4 * ss->y0);
}

TEST(EngineLinearize, NonlinearBlockGivesNothingAndLeavesTheEngine) {
  // The fixture's diodes sit in its second block; the first block is linear.
  namespace ef = engine_fixture;
  const std::vector<BlockSpec> table = ef::table();
  BlockEngine e = make(ef::circuit(), ef::options(), table);
  for (int k = 0; k < 40; ++k) e.process(input(k), 0.0);
  // These two assertions secure the premise: one nonlinear block is enough to refuse the model,
  // even beside a linear one.
  ASSERT_TRUE(e.blocks[0].linear);
  ASSERT_FALSE(e.blocks[1].linear);
  const std::vector<double> x = e.x, x_prev = e.x_prev, h = histories(e);
  EXPECT_FALSE(e.linearize(ef::node("N3")).has_value());
  EXPECT_EQ(e.x, x);
  EXPECT_EQ(e.x_prev, x_prev);
  EXPECT_EQ(histories(e), h);
  EXPECT_EQ(e.sample_counter, 40u);
}

TEST(EngineLinearize, RepeatedCallsAgreeAndLeaveNoTrace) {
  const std::vector<BlockSpec> table = lf::two_rows();
  BlockEngine e = make(lf::circuit(), lf::options(), table);
  for (int k = 0; k < 37; ++k) e.process(input(k), 0.0);
  // The copy is taken before the first linearize call and never linearized, so it shows how the
  // engine would have continued.
  BlockEngine twin = e;
  const std::size_t out = lf::node("N3");
  const std::optional<StateSpace> first = e.linearize(out);
  const std::optional<StateSpace> second = e.linearize(out);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->a, second->a);
  EXPECT_EQ(first->b, second->b);
  EXPECT_EQ(first->c, second->c);
  EXPECT_EQ(first->x0, second->x0);
  EXPECT_EQ(first->d, second->d);
  EXPECT_EQ(first->y0, second->y0);
  EXPECT_EQ(e.sample_counter, twin.sample_counter);
  // The input resumes at k = 37, where the warm-up ended. Both engines do the same arithmetic, so
  // exact equality is required.
  for (int k = 37; k < 90; ++k) {
    e.process(input(k), 0.0);
    twin.process(input(k), 0.0);
    ASSERT_EQ(e.x, twin.x) << k;
  }
}

TEST(EngineLinearizeDeathTest, OutputBeyondTheNodesIsFatal) {
  const std::vector<BlockSpec> table = lf::one_row();
  const BlockEngine e = make(lf::circuit(), lf::options(), table);
  // x.size() is the first index past the last node. It ends the process, while an empty result is
  // what a nonlinear block gives.
  EXPECT_DEATH((void)e.linearize(e.x.size()), "linearize: output node beyond the engine");
}

}  // namespace
}  // namespace solver
