/*
 * Checks the shared elimination routine on small matrices that can be worked by hand. The first
 * test feeds one column at a time to the pivot rules of the different callers and reads the chosen
 * row from the permutation; the others compare the factors, right-hand side, inverse or row order.
 * Matrices are flat, row after row, and eliminate overwrites them, returning the column it refused
 * or nothing when it got through.
 */
#include "solver/src/mna/pivot_elimination.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <optional>
#include <vector>

#include "solver/src/lib/ac_analysis.h"
#include "solver/src/mna/dense_lu.h"
#include "solver/src/modal/eigen.h"
#include "solver/src/rt_blocks/block_reduction.h"

namespace solver {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// The pivot each caller's rule takes in the first column of [[top, 1], [bottom, 1]]: its row,
// or none when the rule refuses the column.
TEST(PivotElimination, RulesOnNanAndThreshold) {
  // The cases hold references to these rules, so they have to be named objects that outlive the
  // array.
  const PivotRule dense = kDenseLuPivot;
  const PivotRule ac = ac_pivot_rule(1e-12);
  const PivotRule inverse = kLuInversePivot;
  const PivotRule substep = kSubstepInversePivot;
  struct Case {
    const char* name;
    const PivotRule& rule;
    double top, bottom;
    std::optional<std::size_t> row;
  };
  const Case cases[] = {
      {"dense: larger magnitude below wins", dense, 1.0, -3.0, 1},
      {"dense: a tie keeps the upper row", dense, -2.0, 2.0, 0},
      {"dense: a NaN diagonal is kept and passes", dense, kNan, 5.0, 0},
      {"dense: a NaN candidate does not displace a number", dense, 1.0, kNan, 0},
      {"dense: exactly the floor passes", dense, 1e-18, 0.0, 0},
      {"dense: below the floor is refused", dense, 9.9e-19, -5e-19, std::nullopt},
      {"ac: a NaN diagonal is refused", ac, kNan, 5.0, std::nullopt},
      {"ac: exactly the floor passes", ac, 0.0, 1e-12, 1},
      {"ac: below the floor is refused", ac, 9e-13, 0.0, std::nullopt},
      {"inverse: a tiny pivot passes", inverse, 1e-300, 0.0, 0},
      {"inverse: an exact zero is refused", inverse, 0.0, -0.0, std::nullopt},
      {"inverse: a NaN diagonal is kept and passes", inverse, kNan, 5.0, 0},
      {"substep: a number displaces a NaN diagonal", substep, kNan, 5.0, 1},
      {"substep: a NaN column is refused", substep, kNan, kNan, std::nullopt},
      {"substep: exactly the floor is refused", substep, 1e-300, 0.0, std::nullopt},
      {"substep: above the floor passes", substep, 0.0, 2e-300, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> a = {c.top, 1.0, c.bottom, 1.0};
    std::vector<std::size_t> perm(2);
    const auto refused = eliminate<Sweep::Below, double>(a, 2, 2, c.rule, {}, perm);
    if (c.row) {
      // Only a refusal in column 0 is wrong here. In the substep case with NaN over 5, row 1 is
      // taken, but the factor NaN / 5 spoils the second pivot, so column 1 may be refused.
      EXPECT_NE(refused, std::optional<std::size_t>{0});
      EXPECT_EQ(perm[0], *c.row);
    } else {
      EXPECT_EQ(refused, std::optional<std::size_t>{0});
    }
  }
}

TEST(PivotElimination, BelowKeepsFactorsAndRowOrder) {
  // Rows swap at column 0 (|4| > |2|); then L = [[1, 0], [0.5, 1]], U = [[4, 2], [0, 2]].
  std::vector<double> a = {2, 3, 4, 2}, rhs = {5, 6};
  std::vector<std::size_t> perm(2);
  ASSERT_FALSE((eliminate<Sweep::Below, double>(a, 2, 2, kDenseLuPivot, rhs, perm)));
  // The factor 2 / 4 = 0.5 stays where the zero would be, and the last entry is 3 - 0.5·2 = 2.
  EXPECT_EQ(a, (std::vector<double>{4, 2, 0.5, 2}));
  EXPECT_EQ(perm, (std::vector<std::size_t>{1, 0}));
  // The right-hand side is swapped with the rows to {6, 5}, then reduced: 5 - 0.5·6 = 2.
  EXPECT_EQ(rhs, (std::vector<double>{6, 2}));
  back_substitute<Accumulate::SumFirst, double>(a, 2, rhs);
  EXPECT_EQ(rhs, (std::vector<double>{1, 1}));  // 2·1 + 3·1 = 5, 4·1 + 2·1 = 6
}

TEST(PivotElimination, GaussJordanInvertsAnAugmentedBlock) {
  std::vector<double> aug = {0, 2, 1, 0,  //
                             4, 0, 0, 1};
  // The zero at the top left forces a swap. Dividing the rows by 4 and 2 then leaves the identity
  // on the left and the inverse on the right, exact because both are powers of two.
  ASSERT_FALSE((eliminate<Sweep::GaussJordan, double>(aug, 2, 4, kSubstepInversePivot)));
  EXPECT_EQ(aug, (std::vector<double>{1, 0, 0, 0.25,  //
                                      0, 1, 0.5, 0}));
}

TEST(PivotElimination, ComplexPivotsByModulus) {
  using C = std::complex<double>;
  // |3 + 4i| = 5 beats |4| = 4: the rows swap.
  std::vector<C> a = {{4, 0}, {1, 0}, {3, 4}, {0, 0}};
  std::vector<std::size_t> perm(2);
  ASSERT_FALSE((eliminate<Sweep::Below, C>(a, 2, 2, ac_pivot_rule(1e-12), {}, perm)));
  // Comparing real parts, 3 against 4, would have kept the upper row.
  EXPECT_EQ(perm, (std::vector<std::size_t>{1, 0}));
}

}  // namespace
}  // namespace solver
