// Counters, statistics records and text listings of a block engine.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "block_fixtures.h"
#include "engine_fixtures.h"
#include "solver/src/rt_blocks/block_engine.h"
#include "solver/src/rt_blocks/block_stats.h"

namespace solver {
namespace {

// Steps a two-block engine through a sine and compares its counters, per-block records and totals,
// then checks the same queries on an engine with no blocks, on one under a tight evaluation budget
// and on a reduced one. A small hand-built engine serves the text listings, which are compared as
// exact tab-separated strings, so the order in which its devices are added is part of what the
// tests expect. Counters are compared as one value, gathered by a helper, so a change in any of
// the totals shows.
constexpr double kDt = 1.0 / 96000.0;
constexpr double kInf = std::numeric_limits<double>::infinity();

// The phase comes from k, which restarts at 0 on each call. One period is 96 samples, so 200
// samples cover a little over two periods.
void run(BlockEngine& e, int samples) {
  for (int k = 0; k < samples; ++k) (void)e.process(3.0 * std::sin(2.0 * 3.141592653589793 * 1000.0 * k * kDt), 0.0);
}

struct Sums {
  // sums() fills these by position and they share one type, so reordering them here alone would
  // still compile but mix up the totals.
  std::uint64_t solves, evaluations, retries, failures, budget_accepts, holds, cache_stores, refactorizations, walks,
      reactive;
  bool operator==(const Sums&) const = default;
};

Sums sums(const BlockEngine& e) {
  return {e.sum_solves(),         e.sum_evaluations(),     e.sum_retries(),      e.sum_failures(),
          e.sum_budget_accepts(), e.sum_holds(),           e.sum_cache_stores(), e.sum_refactorizations(),
          e.sum_walk_accepts(),   e.count_reactive_items()};
}

TEST(EngineStats, EngineWithoutBlocks) {
  const BlockEngine e;
  EXPECT_EQ(sums(e), (Sums{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // With no block to take a maximum over the change is 0, unlike the infinity of an engine that
  // has blocks but has not stepped.
  EXPECT_EQ(e.max_step_change(), 0.0);
  EXPECT_TRUE(e.is_linear());
  EXPECT_TRUE(e.block_stats().empty());
  EXPECT_TRUE(e.reuse_counts().empty());
  EXPECT_TRUE(e.device_listing().empty());
  EXPECT_TRUE(e.node_listing().empty());
}

TEST(EngineStats, RecordsOfARunningEngine) {
  BlockEngine e = engine_fixture::engine();
  EXPECT_EQ(e.max_step_change(), kInf) << "no sample stepped yet";
  run(e, 200);
  // "a": IN, IN2, N1 with C1 (linear, fast path); "b": N2, N3 with C2, C3 and the diodes,
  // reading N1 and the rail through drives.
  const std::vector<BlockStats> st = e.block_stats();
  ASSERT_EQ(st.size(), 2u);
  EXPECT_EQ(st[0].name, "a");
  EXPECT_EQ(st[0].unknowns, 3u);
  EXPECT_EQ(st[0].reactive_items, 1u);
  EXPECT_EQ(st[0].source_devices, 3u) << "C1's history and two drives";
  EXPECT_TRUE(st[0].linear && st[0].fast_path);
  EXPECT_EQ(st[0].linear_solves, e.linear_solve_counts()[0]);
  EXPECT_GT(st[0].linear_solves, 0u);
  EXPECT_EQ(st[1].unknowns, 4u);
  EXPECT_EQ(st[1].reactive_items, 2u);
  EXPECT_EQ(st[1].opamp2_devices, 0u);
  EXPECT_FALSE(st[1].linear || st[1].fast_path);
  EXPECT_GT(st[1].solves, 0u);
  EXPECT_EQ(e.sum_solves(), st[0].solves + st[1].solves);
  EXPECT_EQ(e.count_reactive_items(), 3u);
  EXPECT_FALSE(e.is_linear());

  const std::vector<BlockReport> rep = e.block_reports();
  EXPECT_EQ(rep[0].owned_nodes, 3u);
  EXPECT_EQ(rep[0].other_unknowns, 0u);
  // Owned nodes and other unknowns add up to the block's unknowns: 3 + 0 for "a" and 2 + 2 = 4 for
  // "b".
  EXPECT_EQ(rep[1].owned_nodes, 2u);
  EXPECT_EQ(rep[1].other_unknowns, 2u);
  EXPECT_EQ(rep[1].devices, 13u) << "7 own elements, 2 per capacitor, 2 drives";
  EXPECT_EQ(rep[1].solves, st[1].solves);
  EXPECT_GT(rep[1].single_step_accepts, 0u);
  EXPECT_EQ(rep[1].failures, 0u);

  const std::vector<BlockTiming> t = e.block_timings();
  EXPECT_EQ(t[1].name, "b");
  EXPECT_EQ(t[1].seconds, 0.0) << "blocks are not timed";
  EXPECT_EQ(t[1].owned_nodes, 2u);
  EXPECT_EQ(e.block_sizes()[1].solved, 4u);
  EXPECT_EQ(e.block_sizes()[1].second, 0u);

  const double change = e.max_step_change();
  EXPECT_TRUE(std::isfinite(change) && change > 0.0);
  const Sums before = sums(e);
  e.reset();
  EXPECT_EQ(sums(e), before) << "reset keeps the counters";
  // The NaN goes into the first block on purpose: a plain running maximum that started from it
  // would stay NaN, because comparisons with NaN are false.
  e.blocks[0].last_change = std::numeric_limits<double>::quiet_NaN();
  e.blocks[1].last_change = 0.5;
  EXPECT_EQ(e.max_step_change(), 0.5) << "NaN ignored";
}

TEST(EngineStats, BudgetCountersAndReducedSizes) {
  BlockEngine e = engine_fixture::engine();
  e.set_budget(EvalBudget{2.0, 4.0});
  run(e, 200);
  // Either reaction to a spent budget counts, holding a block or accepting early, so the test does
  // not depend on which one occurs.
  EXPECT_GT(e.sum_holds() + e.sum_budget_accepts(), 0u);
  EXPECT_EQ(e.sum_failures(), 0u);

  const BlockEngine r = engine_fixture::engine(true);
  ASSERT_TRUE(r.blocks[1].reduction.has_value());
  const BlockSize s = r.block_sizes()[1];
  EXPECT_EQ(s.solved, 1u) << "the diodes' node is the one port";
  EXPECT_EQ(s.solved + s.second, r.blocks[1].size());
}

// Local nodes 1 (owned) and 2: the drive at 1, 4.7 kOhm and 10 nF from 1 to 2, 1 kOhm from 2
// to ground; beside it a block with an op-amp, whose debug text is longer than the cut.
BlockEngine listing_engine() {
  block_fixture::Network w = block_fixture::driven(2);
  w.devices.push_back(R{.a = 1, .b = 2, .g = 1.0 / 4700.0});
  w.devices.push_back(R{.a = 2, .b = 0, .g = 1e-3});
  w.caps.push_back({.a = 1, .b = 2, .c = 10e-9});
  BlockEngine e;
  e.blocks.push_back(block_fixture::build(w, false));
  e.blocks.back().name = "x";
  // Only local node 1 is listed here, so the node listing marks it own and node 2 extown.
  e.blocks.back().owned_nodes = {{5, 1}};
  e.blocks.push_back(block_fixture::build(block_fixture::inverting_stage(), false));
  e.blocks.back().name = "u";
  return e;
}

TEST(EngineStats, NodeListing) {
  const std::vector<std::string> lines = listing_engine().node_listing();
  ASSERT_GE(lines.size(), 2u);
  // The drive's 100 S conductance prints as R0; the capacitor is one C per node and no R.
  EXPECT_EQ(lines[0], "x\t1\town\tR0 R4700 C I P");
  // Resistors are stored as conductances but print in ohms: 1e-3 S appears as R1000.
  EXPECT_EQ(lines[1], "x\t2\textown\tR4700 R1000 C");
  // Block "x" takes two lines, so node 3 of "u" is at 2 + (3 - 1) = 4.
  EXPECT_EQ(lines[4], "u\t3\textown\tU C") << "the op-amp's internal node with its compensation";
}

TEST(EngineStats, DeviceListing) {
  // The engine needs a name here because x and opamp below are references into its blocks.
  const BlockEngine e = listing_engine();
  const std::vector<std::string> lines = e.device_listing();
  const std::vector<Device>& x = e.blocks[0].system.devices;
  // Index 1 and 2 are the pushed resistors, 3 and 4 what the capacitor becomes, and 5 the drive.
  ASSERT_EQ(x.size(), 6u);
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[1], "x\t1\t[1, 2]\t" + x[1].fmt());
  EXPECT_EQ(lines[3], "x\t3\t[1, 2]\t[C] " + x[3].fmt()) << "the companion R";
  EXPECT_EQ(lines[4], "x\t4\t[1, 2]\t[C] " + x[4].fmt()) << "the companion's history source";
  EXPECT_EQ(lines[5], "x\t5\t[1, 0]\t" + x[5].fmt()) << "the drive";
  EXPECT_EQ(lines[6], "x\tpins [1]");
  const Device& opamp = e.blocks[1].system.devices[3];
  ASSERT_EQ(opamp.tag(), DeviceTag::OpAmp2);
  // Without more than 60 characters the substr below would cut nothing and the limit would go
  // untested.
  ASSERT_GT(opamp.fmt().size(), 60u);
  // Six devices and the pins line of "x" come first, so device 3 of "u" is at 7 + 3.
  EXPECT_EQ(lines[7 + 3], "u\t3\t[0, 2, 3, 4]\t" + opamp.fmt().substr(0, 60));
}

}  // namespace
}  // namespace solver
