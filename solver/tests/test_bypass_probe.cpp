// The bypass probe: per tolerance, how many device evaluations a bypass would have saved.
#include "solver/src/rt_blocks/bypass_probe.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine_fixtures.h"

namespace solver {
namespace {

using Counts = BypassProbe::Counts;

TEST(BypassProbe, CountsPerToleranceAndClass) {
  BlockEngine e = engine_fixture::engine();
  BypassProbe p = BypassProbe::create({0.001, 0.01});
  EXPECT_EQ(p.counts, (std::vector<Counts>{{0, 0}, {0, 0}}));
  (void)e.process(0.0, 0.0);
  // Both diodes sit at N2, away from 0 V: first sight counts as an evaluation.
  p.observe(e);
  EXPECT_EQ(p.counts, (std::vector<Counts>{{2, 0}, {2, 0}}));
  EXPECT_EQ(p.classes[0], (Counts{2, 0}));
  // Nothing moved: every device bypassed; the second tolerance's bypasses also by class.
  p.observe(e);
  EXPECT_EQ(p.counts, (std::vector<Counts>{{2, 2}, {2, 2}}));
  EXPECT_EQ(p.classes[0], (Counts{4, 2}));
  // A move between the two tolerances, then a voltage that is not a number.
  const std::size_t n2 = 0;  // block "b": N2 is local node 1
  e.blocks[1].x[n2] += 0.005;
  p.observe(e);
  EXPECT_EQ(p.counts, (std::vector<Counts>{{4, 2}, {2, 4}}));
  e.blocks[1].x[n2] = std::numeric_limits<double>::quiet_NaN();
  p.observe(e);
  EXPECT_EQ(p.counts, (std::vector<Counts>{{6, 2}, {4, 4}}));
  EXPECT_EQ(p.classes[0], (Counts{8, 4}));
  EXPECT_EQ(p.classes[1], (Counts{0, 0}));
}

TEST(BypassProbe, WithoutTolerancesOnlyCountsDevices) {
  const BlockEngine e = engine_fixture::engine();
  BypassProbe p = BypassProbe::create({});
  p.observe(e);
  EXPECT_TRUE(p.counts.empty());
  EXPECT_EQ(p.classes[0], (Counts{2, 0}));
}

}  // namespace
}  // namespace solver
