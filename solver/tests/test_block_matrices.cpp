/*
 * Builds the four matrix blocks for several size pairs and checks that each has the expected
 * element count and holds only zeros.
 */
#include "solver/src/mna/block_matrices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

using namespace solver;

TEST(BlockMatrices, ZeroFilledInPortInternalOrder) {
  struct Case {
    const char* name;
    std::size_t n, m;
    // Element counts n*n, n*m, m*m and m*n: sizes 2 and 3 give 4, 6, 9 and 6.
    std::size_t nn, nm, mm, mn;
  };
  const Case cases[] = {
      {"no internal nodes", 3, 0, 9, 0, 0, 0},
      {"no ports", 0, 2, 0, 0, 4, 0},
      {"rectangular couplings", 2, 3, 4, 6, 9, 6},
      {"empty", 0, 0, 0, 0, 0, 0},
  };
  // True for an empty vector too, so blocks of size 0 are checked by their counts alone.
  const auto all_zero = [](const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double e) { return e == 0.0; });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BlockMatrices b = zero_block_matrices(c.n, c.m);
    EXPECT_EQ(b.nn.size(), c.nn);
    EXPECT_EQ(b.nm.size(), c.nm);
    EXPECT_EQ(b.mm.size(), c.mm);
    EXPECT_EQ(b.mn.size(), c.mn);
    EXPECT_TRUE(all_zero(b.nn) && all_zero(b.nm) && all_zero(b.mm) && all_zero(b.mn));
  }
}
