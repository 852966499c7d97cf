/*
 * Exercises an in-place dense LU solve with row pivoting, together with the texts of the errors it
 * can report. The matrix is row-major; the call overwrites it with its factors and leaves the
 * solution in the right-hand side. An empty optional means success, otherwise the error carries
 * the column where elimination stopped. The inputs are small enough to give exact doubles, so
 * results are compared with equality.
 */
#include "solver/src/mna/dense_lu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "solver/src/mna/solver_error.h"

namespace {

using solver::lu_solve_dense;
using solver::SolverError;

TEST(SolverError, Texts) {
  struct Case {
    const char* name;
    SolverError e;
    const char* text;
  };
  const Case cases[] = {
      {"singular 0", SolverError::singular_matrix(0), "singulárna matica v stĺpci 0"},
      {"singular 17", SolverError::singular_matrix(17), "singulárna matica v stĺpci 17"},
      {"not converged", SolverError::not_converged(), "NR nekonvergovala"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.e.to_text(), c.text);
  }
}

struct DenseCase {
  const char* name;
  std::size_t n;
  std::vector<double> a;
  std::vector<double> b;
  std::optional<SolverError> error;
  std::vector<double> x;  // expected exactly when no error
};

TEST(DenseLu, EdgeCases) {
  // Pivots are judged by absolute size, with 1e-18 itself still accepted. In the rank-one row the
  // pivot 1 of column 0 is fine, but eliminating row 1 leaves 1 - 1·1 = 0, so the error names
  // column 1.
  const DenseCase cases[] = {
      {"empty system succeeds", 0, {}, {}, std::nullopt, {}},
      {"swap at column 0", 2, {0, 1, 1, 0}, {3, 5}, std::nullopt, {5, 3}},
      {"rank one is singular at 1", 2, {1, 1, 1, 1}, {1, 2}, SolverError::singular_matrix(1), {}},
      {"zero column is singular at 0", 2, {0, 1, 0, 1}, {1, 2}, SolverError::singular_matrix(0), {}},
      {"pivot of exactly 1e-18 is accepted", 1, {1e-18}, {1e-18}, std::nullopt, {1}},
      {"pivot of 9.9e-19 is singular", 1, {9.9e-19}, {1}, SolverError::singular_matrix(0), {}},
      {"tie keeps the upper row", 2, {1, 1, -1, 3}, {2, 2}, std::nullopt, {1, 1}},
      {"3x3 needing two swaps", 3, {0, 0, 2, 0, 3, 0, 4, 0, 0}, {2, 6, 8}, std::nullopt, {2, 2, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The solve destroys both operands, so it gets copies and the table stays const.
    std::vector<double> a = c.a, b = c.b;
    const auto e = lu_solve_dense(a, b, c.n);
    ASSERT_EQ(e, c.error);
    if (!e) {
      EXPECT_EQ(b, c.x);
    }
  }
}

TEST(DenseLu, TieKeepsTheFirstRowUnswapped) {
  // Both candidates in column 0 have magnitude 1. The solution is {1, 1} whichever row is chosen,
  // so only the factored matrix can show that no swap took place.
  std::vector<double> a = {1, 1, -1, 3}, b = {2, 2};
  ASSERT_FALSE(lu_solve_dense(a, b, 2));
  // Row 0 stayed the pivot row; row 1 became (·, 3 + 1).
  EXPECT_EQ(a[0], 1.0);
  EXPECT_EQ(a[1], 1.0);
  EXPECT_EQ(a[3], 4.0);
}

TEST(DenseLu, ZeroMultiplierSkipsTheRowUpdate) {
  // Row 1 has a 0 below the pivot: its update is skipped, so the infinite entry of row 0 does
  // not turn row 1 into NaN (0·inf) and x1 stays exact.
  std::vector<double> a = {1, INFINITY, 0, 2}, b = {1, 4};
  ASSERT_FALSE(lu_solve_dense(a, b, 2));
  EXPECT_EQ(a[3], 2.0);
  EXPECT_EQ(b[1], 2.0);
}

TEST(DenseLu, UsesOnlyTheLeadingEntriesOfLongerSpans) {
  std::vector<double> a = {2, 0, 0, 4, 99, 99}, b = {2, 8, 77};
  ASSERT_FALSE(lu_solve_dense(a, b, 2));
  EXPECT_EQ(b, (std::vector<double>{1, 2, 77}));
  EXPECT_EQ(a[4], 99.0);
}

TEST(DenseLuDeathTest, ShortSpansAreFatal) {
  // For n = 2 the matrix needs 4 entries and gets 3, while b is long enough.
  std::vector<double> a(3), b(2);
  EXPECT_DEATH((void)lu_solve_dense(a, b, 2), "lu_solve_dense");
}

}  // namespace
