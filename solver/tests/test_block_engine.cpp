#include "solver/src/rt_blocks/block_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine_fixtures.h"
#include "testsupport/alloc_counter.h"

namespace solver {
namespace {

namespace ef = engine_fixture;

constexpr double kDt = 1.0 / 96000.0;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

BlockEngine make(const std::vector<BlockSpec>& table, const ModelOptions& o = ef::options(), std::uint64_t dec = 1) {
  auto e = BlockEngine::create_decimated(ef::circuit(), o, table, kDt, dec);
  if (!e.ok()) {
    ADD_FAILURE() << e.error();
    base::fatal("fixture engine");
  }
  return std::move(e).take();
}

double sine(int k) { return 2.0 * std::sin(2.0 * 3.141592653589793 * 3000.0 * k * kDt); }

TEST(BlockEngine, ConstructionFromTheFixture) {
  const BlockEngine e = make(ef::table());  // the names outlive the table they came from
  ASSERT_EQ(e.blocks.size(), 2u);
  EXPECT_EQ(e.blocks[0].name, "a");
  EXPECT_EQ(e.blocks[1].name, "b");
  EXPECT_EQ(e.x.size(), ef::circuit().node_count);
  EXPECT_EQ(e.x[0], 0.0);
  EXPECT_EQ(e.x, e.x_initial);
  EXPECT_EQ(e.x, e.slow_frame_prev);
  EXPECT_EQ(e.input_nodes, (std::vector<std::size_t>{ef::node("IN"), ef::node("IN2")}));
  EXPECT_TRUE(e.owner[ef::node("N3")].owned);
  EXPECT_EQ(e.owner[ef::node("N3")].block, 1u);
  EXPECT_FALSE(e.owner[ef::node("VP")].owned);
  EXPECT_FALSE(e.owner[0].owned);
  EXPECT_TRUE(e.slow_nodes.empty());
  // Each block starts from the operating point at its owned and boundary nodes.
  EXPECT_EQ(e.blocks[1].x[0], e.x[ef::node("N2")]);
  EXPECT_EQ(e.blocks[1].x[2], e.x[ef::node("N1")]);
  EXPECT_EQ(e.blocks[1].x[3], e.x[ef::node("VP")]);
  EXPECT_EQ(e.blocks[1].input_values, std::vector<double>(2, 0.0));
  EXPECT_EQ(e.node_index("N2"), ef::node("N2"));
  EXPECT_EQ(e.node_index("GND"), 0u);
  EXPECT_EQ(e.node_index("NOPE"), std::nullopt);
}

TEST(BlockEngine, RowSettings) {
  std::vector<BlockSpec> table = ef::table();
  table[0].theta = 0.7;
  table[1].slow = true;
  struct Case {
    const char* name;
    std::uint64_t decimation;
    std::uint64_t expected_decimation;
    double slow_dt;
  };
  const Case cases[] = {{"decimation 0 becomes 1", 0, 1, kDt},
                        {"decimation 1", 1, 1, kDt},
                        {"decimation 4", 4, 4, 4 * kDt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BlockEngine e = make(table, ef::options(), c.decimation);
    EXPECT_EQ(e.decimation, c.expected_decimation);
    EXPECT_EQ(e.blocks[0].theta, 0.7);
    EXPECT_EQ(e.blocks[1].theta, 0.5);
    EXPECT_EQ(e.blocks[0].dt, kDt);
    EXPECT_EQ(e.blocks[1].dt, c.slow_dt);
    EXPECT_EQ(e.slow_nodes, (std::vector<std::size_t>{ef::node("N2"), ef::node("N3")}));
  }
}

TEST(BlockEngine, ConstructionErrors) {
  const auto options_with = [](auto edit) {
    ModelOptions o = ef::options();
    edit(o);
    return o;
  };
  const auto table_with = [](auto edit) {
    std::vector<BlockSpec> t = ef::table();
    edit(t);
    return t;
  };
  struct Case {
    const char* name;
    ModelOptions options;
    std::vector<BlockSpec> table;
    bool reduce;
    std::string expected;
  };
  const Case cases[] = {
      {"first input", options_with([](auto& o) { o.input1 = "X"; }), ef::table(), false, "model: vstup 1"},
      {"second input", options_with([](auto& o) { o.input2 = "X"; }), ef::table(), false, "model: vstup 2"},
      {"extra input", options_with([](auto& o) {
         o.aux_inputs = {"N3", "X"};
       }),
       ef::table(), false, "model: uzol bloku"},
      {"node in two rows", ef::options(), table_with([](auto& t) { t[1].nodes.push_back("IN2"); }), false,
       "net IN2 je v bloku a aj b"},
      {"split element", ef::options(), table_with([](auto& t) {
         t[0].nodes = {"IN", "IN2"};
       }),
       false, "R { a: 2, b: 4, g: 0.001 }: uzly N1 nemajú blok (blok a)"},
      {"load outside", ef::options(), table_with([](auto& t) {
         t[0].loads = {{"N3", 1.0, ""}};
       }),
       false, "záťaž N3 nie je v bloku a"},
      {"load target", ef::options(), table_with([](auto& t) {
         t[0].loads = {{"N1", 1.0, "NIKDE"}};
       }),
       false, "záťaž N1: cieľ NIKDE neexistuje"},
      {"block build", ef::options(), ef::table(), true,
       "blok a: redukcia bloku nejde spolu s kontrolou topológie (`sw_topology`)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = BlockEngine::build(ef::circuit(), c.options, c.table, kDt, 0.5, 1, c.reduce);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error(), c.expected);
  }
}

TEST(BlockEngine, EngineWithoutBlocks) {
  BlockEngine e = make({});
  const std::vector<double> op = e.x;
  for (int k = 0; k < 5; ++k) EXPECT_TRUE(e.process(1.0, -1.0));
  EXPECT_EQ(e.x, op);
}

TEST(BlockEngine, NodesOutsideEveryRowKeepTheirOperatingPoint) {
  BlockEngine e = make(ef::table());
  const double vp = e.x[ef::node("VP")];
  for (int k = 0; k < 200; ++k) ASSERT_TRUE(e.process(sine(k), 0.0));
  EXPECT_EQ(e.x[ef::node("VP")], vp);
  EXPECT_NE(e.x[ef::node("N2")], e.x_initial[ef::node("N2")]);
}

// Row a loads N1 with 10 kOhm to N2 of the later row b, so block a reads N2 before b has
// stepped: its input is 2 x_start - x_prev, the operating point at the first sample.
std::vector<BlockSpec> reading_later_block(bool slow) {
  std::vector<BlockSpec> t = ef::table();
  t[0].loads = {{"N1", 10000.0, "N2"}};
  t[1].slow = slow;
  return t;
}

TEST(BlockEngine, LaterFastBlockIsExtrapolated) {
  const std::vector<BlockSpec> t = reading_later_block(false);
  BlockEngine e = make(t);
  const std::size_t n2 = ef::node("N2");
  ASSERT_EQ(e.blocks[0].inputs.size(), 3u);
  ASSERT_EQ(e.blocks[0].inputs[2].index, n2);
  std::vector<double> seen, before;
  for (int k = 0; k < 6; ++k) {
    before.push_back(e.x[n2]);
    e.process(sine(k), 0.0);
    seen.push_back(e.blocks[0].input_values[2]);
  }
  EXPECT_EQ(seen[0], e.x_initial[n2]);
  EXPECT_EQ(seen[1], 2.0 * before[1] - e.x_initial[n2]);
  for (int k = 2; k < 6; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(seen[k], 2.0 * before[k] - before[k - 1]);
  }
}

// Block b (slow, decimation 4, last): steps at samples 0, 4, 8; block a reads N2 along the
// last frame's slope in between.
TEST(BlockEngine, SlowBlockStepsOncePerFrameAndIsExtrapolated) {
  const std::vector<BlockSpec> t = reading_later_block(true);
  BlockEngine e = make(t, ef::options(), 4);
  const std::size_t n2 = ef::node("N2");
  std::vector<double> n2_after;
  for (int k = 0; k < 12; ++k) {
    const double frame = e.slow_frame[n2], frame_prev = e.slow_frame_prev[n2];
    e.process(sine(k), 0.0);
    n2_after.push_back(e.x[n2]);
    const int phase = k % 4;
    SCOPED_TRACE(k);
    if (phase != 0) {
      EXPECT_EQ(n2_after[k], n2_after[k - 1]);  // the slow block did not step
      EXPECT_EQ(e.blocks[0].input_values[2], frame + 0.25 * phase * (frame - frame_prev));
    } else {
      EXPECT_EQ(e.blocks[0].input_values[2], frame + (frame - frame_prev));
      EXPECT_EQ(e.slow_frame[n2], e.x[n2]);
      EXPECT_EQ(e.slow_frame_prev[n2], frame);
    }
  }
  EXPECT_NE(n2_after[4], n2_after[3]);
  EXPECT_NE(n2_after[8], n2_after[7]);
}

// A row marked for reduction is solved on its ports although the options check the
// topology (which, engine-wide, refuses the reduction); it follows the unreduced engine
// within the Newton tolerance, its diodes conducting on the sine's peaks.
TEST(BlockEngine, RowMarkedForReductionIsReducedUnderTheTopologyCheck) {
  std::vector<BlockSpec> t = ef::table();
  t[1].slow = true;
  BlockEngine plain = make(t, ef::options(), 4);
  t[1].reduce = true;
  BlockEngine reduced = make(t, ef::options(), 4);
  EXPECT_FALSE(reduced.blocks[0].reduction.has_value());
  EXPECT_TRUE(reduced.blocks[0].fast_path);
  ASSERT_TRUE(reduced.blocks[1].reduction.has_value());
  EXPECT_FALSE(reduced.blocks[1].fast_path);
  EXPECT_FALSE(plain.blocks[1].reduction.has_value());
  const std::size_t n2 = ef::node("N2");
  double peak = 0.0;
  for (int k = 0; k < 400; ++k) {
    ASSERT_TRUE(plain.process(2.0 * sine(k), 0.0));
    ASSERT_TRUE(reduced.process(2.0 * sine(k), 0.0));
    ASSERT_NEAR(reduced.x[n2], plain.x[n2], 1e-5) << "sample " << k;
    peak = std::max(peak, std::fabs(plain.x[n2]));
  }
  EXPECT_GT(peak, 0.5);
}

TEST(BlockEngine, ExtraInputsBeyondTheListReadZero) {
  ModelOptions o = ef::options();
  o.aux_inputs = {"N3"};
  BlockEngine e = make(ef::table(), o);
  ASSERT_EQ(e.input_nodes.size(), 3u);
  const Block& b = e.blocks[1];
  ASSERT_EQ(b.inputs[0].kind, 0u);  // the engine input owned by the block comes first
  ASSERT_EQ(b.inputs[0].index, 2u);
  const double extra[] = {0.25};
  e.step(0.0, 0.0, extra);
  EXPECT_EQ(e.blocks[1].input_values[0], 0.25);
  e.step(0.0, 0.0, {});
  EXPECT_EQ(e.blocks[1].input_values[0], 0.0);
}

std::vector<double> run(BlockEngine& e, int samples) {
  std::vector<double> out;
  for (int k = 0; k < samples; ++k) {
    e.process(sine(k) * (1.0 + k / 100.0), 0.0);
    out.push_back(e.x[ef::node("N3")]);
    out.push_back(e.x[ef::node("N2")]);
  }
  return out;
}

TEST(BlockEngine, ResetEqualsAFreshEngine) {
  std::vector<BlockSpec> t = ef::table();
  t[1].slow = true;
  BlockEngine fresh = make(t, ef::options(), 4);
  fresh.set_topology_cache(128);
  BlockEngine used = fresh;
  run(used, 333);  // into the diodes' conduction and mid-frame
  used.reset();
  EXPECT_EQ(used.x, fresh.x);
  EXPECT_EQ(used.sample_counter, 0u);
  const std::vector<double> a = run(fresh, 400);
  const std::vector<double> b = run(used, 400);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-12) << "at " << i;
}

// With four Newton iterations per level and no doubled retry, a 6 V jump needs the sub-steps,
// which interpolate the drives from their previous values: after a reset those are the
// operating point's, as in a fresh engine, not the last values before the reset (the fault
// this guards against: a reset that kept them solved the first sample along a wrong path).
TEST(BlockEngine, ResetRestartsTheDrivesFromTheOperatingPoint) {
  BlockEngine fresh = make(ef::table());
  for (Block& b : fresh.blocks) {
    b.newton_iter_limit = 4;
    b.no_doubled_retry = true;
  }
  BlockEngine used = fresh;
  for (int k = 0; k < 40; ++k) used.process(-6.0, 0.0);
  used.reset();
  for (int k = 0; k < 5; ++k) {
    fresh.process(6.0, 0.0);
    used.process(6.0, 0.0);
    // Equal up to rounding: the fresh blocks' first factors come from the build's matrix.
    for (std::size_t i = 0; i < fresh.x.size(); ++i) ASSERT_NEAR(fresh.x[i], used.x[i], 1e-12) << "sample " << k;
  }
  EXPECT_GT(fresh.blocks[1].retries, 0u);  // the cascade went past its first full Newton
}

TEST(BlockEngine, NanInputAndHealth) {
  BlockEngine e = make(ef::table());
  run(e, 50);
  const std::vector<double> before = e.x;
  EXPECT_FALSE(e.process(kNan, 0.0));  // block a refuses the sample and keeps its state
  EXPECT_TRUE(e.is_finite());
  for (const char* name : {"IN", "IN2", "N1"}) EXPECT_EQ(e.x[ef::node(name)], before[ef::node(name)]) << name;
  // The refused value is still the drive's previous input for one more sample.
  e.process(0.5, 0.0);
  EXPECT_TRUE(e.process(0.5, 0.0));
  EXPECT_TRUE(e.is_finite());
  // One non-finite node voltage among finite ones is enough.
  e.x[ef::node("N3")] = kNan;
  EXPECT_FALSE(e.is_finite());
  e.x[ef::node("N3")] = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(e.is_finite());
  e.reset();
  EXPECT_TRUE(e.is_finite());
}

TEST(BlockEngine, GenerousBudgetChangesNothing) {
  BlockEngine free_run = make(ef::table());
  BlockEngine budgeted = free_run;
  budgeted.budget = EvalBudget{.per_frame = 1e6, .cap = 1e6};
  const std::vector<double> a = run(free_run, 200);
  const std::vector<double> b = run(budgeted, 200);
  EXPECT_EQ(a, b);
  // Every frame tops the credit up to the cap; it then drops by what the frame used.
  std::uint64_t before = 0;
  for (const Block& blk : budgeted.blocks) before += blk.workspace.evals;
  budgeted.process(3.0, 0.0);
  std::uint64_t after = 0;
  for (const Block& blk : budgeted.blocks) after += blk.workspace.evals;
  EXPECT_LE(budgeted.credit, 1e6);
  EXPECT_GE(budgeted.credit, 1e6 - static_cast<double>(after - before));
  EXPECT_EQ(budgeted.remaining_steps, 0u);
}

// Without credit the diode block cannot follow a 5 V step: it holds, and while it is marked
// skippable the engine skips it (a hold without a step: its solution and inputs stay).
TEST(BlockEngine, StarvedBudgetHoldsAndSkips) {
  BlockEngine e = make(ef::table());
  e.budget = EvalBudget{.per_frame = 0.0, .cap = 1.0};
  Block& diodes = e.blocks[1];
  int skipped = 0;
  for (int k = 0; k < 20; ++k) {
    const bool skip_due = diodes.skippable;
    const std::vector<double> x_before = diodes.x;
    const std::vector<double> in_before = diodes.input_now;
    const std::uint64_t holds = diodes.holds;
    e.process(k % 2 == 0 ? 5.0 : -5.0, 0.0);
    if (skip_due) {
      ++skipped;
      EXPECT_EQ(diodes.holds, holds + 1);
      EXPECT_EQ(diodes.x, x_before);
      EXPECT_EQ(diodes.input_now, in_before);
    }
    ASSERT_TRUE(e.is_finite());
  }
  EXPECT_GT(skipped, 0);
}

TEST(BlockEngine, StepAllocatesNothing) {
  std::vector<BlockSpec> t = ef::table();
  t[1].slow = true;
  BlockEngine e = make(t, ef::options(), 4);
  e.set_topology_cache(128);
  for (Block& b : e.blocks) b.region_walk_limit = 32;
  e.process(0.0, 0.0);
  testsupport::AllocCounter count;
  for (int k = 0; k < 400; ++k) e.process(sine(k) * 3.0, 0.0);
  e.reset();
  EXPECT_EQ(count.count(), 0u);
}

}  // namespace
}  // namespace solver
