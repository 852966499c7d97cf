// The counters of a board's two networks.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "pelm-v91/tests/engine_fixture.h"
#include "testsupport/alloc_counter.h"

namespace pelm {
namespace {

std::array<std::uint64_t, 5> sums(const solver::BlockEngine& e) {
  return {e.sum_solves(), e.sum_retries(), e.sum_refactorizations(), e.sum_cache_stores(), e.sum_walk_accepts()};
}

TEST(BoardCounters, FrontThenBackBlockSumsKeptByReset) {
  StereoEngine e = engine_48k(true);
  TestControls c;
  // Four times full scale: the networks clip, and their op-amps leave the linear region.
  std::vector<float> l = sine(1000.0, 4.0, 1536), r = l;
  run(e, c, l, r, ClipIndicators{});
  const BoardEngine& b = e.boards[0];
  std::array<std::uint64_t, 10> got{};
  {
    testsupport::AllocCounter count;
    got = b.counters();
    EXPECT_EQ(count.count(), 0u);
  }
  const std::array<std::uint64_t, 5> front = sums(b.front), back = sums(b.back);
  for (std::size_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(got[k], front[k]);
    EXPECT_EQ(got[5 + k], back[k]);
  }
  EXPECT_GT(got[0], 0u);
  EXPECT_GT(got[5], 0u);
  EXPECT_GT(got[4] + got[9], 0u) << "the region walk accepted samples";
  e.reset();
  EXPECT_EQ(e.boards[0].counters(), got);
}

}  // namespace
}  // namespace pelm
