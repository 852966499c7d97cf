// Newton workspace: the defaults of a new workspace and the patterns install_lu records.
#include "solver/src/mna/nr_workspace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "lu_fixture.h"

using namespace solver;

TEST(NrWorkspace, NewWorkspaceDefaults) {
  const NrWorkspace ws = NrWorkspace::create(3);
  EXPECT_EQ(ws.size(), 3u);
  // The Jacobian is a flat n by n array, 9 entries for n = 3, while the other vectors hold one
  // entry per unknown.
  EXPECT_EQ(ws.jac, std::vector<double>(9, 0.0));
  EXPECT_EQ(ws.res, std::vector<double>(3, 0.0));
  EXPECT_EQ(ws.scratch, std::vector<double>(3, 0.0));
  EXPECT_EQ(ws.trial, std::vector<double>(3, 0.0));
  EXPECT_TRUE(ws.pattern.empty());
  // The pattern starts empty but with room for all n * n positions, so filling it up to that size
  // needs no reallocation.
  EXPECT_GE(ws.pattern.capacity(), 9u);
  EXPECT_TRUE(ws.lu_pattern.empty());
  EXPECT_TRUE(ws.limit_memory.empty());
  EXPECT_FALSE(ws.lu.has_value());
  EXPECT_EQ(ws.iterations, 0u);
  EXPECT_EQ(ws.lu_failures, 0u);
  EXPECT_EQ(ws.tol, 1e-7);
  EXPECT_EQ(ws.evals, 0u);
  // The largest 64-bit count, so a new workspace has in effect no evaluation limit until a caller
  // sets one.
  EXPECT_EQ(ws.eval_budget, std::numeric_limits<std::uint64_t>::max());
  // Infinity stands for no step taken yet; it compares above every finite tolerance, where a zero
  // would look like a converged step.
  EXPECT_EQ(ws.last_step, std::numeric_limits<double>::infinity());
  EXPECT_FALSE(ws.verbose);
  EXPECT_FALSE(ws.limit);
}

// The 4x4 fixture has nonzeros at 0, 4, 5, 6, 8, 10, 11, 13, 15 and one fill entry (3, 2) = 14.
TEST(NrWorkspace, InstallLuRecordsTheCoveredPositions) {
  const std::vector<double> j = lutest::fixture_matrix();
  // Positions are row * 4 + column, so the fill entry (3, 2) is 3 * 4 + 2 = 14. It must be covered
  // although the matrix is zero there, because the factorisation stores a value in it.
  const std::vector<std::size_t> covered{0, 4, 5, 6, 8, 10, 11, 13, 14, 15};
  struct Case {
    const char* name;
    std::vector<std::size_t> old_pattern;
    std::vector<std::size_t> want_pattern;
  };
  const Case cases[] = {
      {"empty pattern", {}, covered},
      {"old pattern joined", {1, 5, 14}, {0, 1, 4, 5, 6, 8, 10, 11, 13, 14, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NrWorkspace ws = NrWorkspace::create(4);
    // The old pattern is merged, not replaced: 1 is new, while 5 and 14 are already covered and
    // must not appear twice. The result stays sorted, and lu_pattern does not pick up the 1.
    ws.pattern = c.old_pattern;
    std::optional<FixedLu> lu = FixedLu::create(j, 4);
    ASSERT_TRUE(lu);
    // Taken before the move, since lu must not be relied on after its contents have been handed to
    // the workspace.
    const std::uint64_t fp = lu->fingerprint();
    ws.install_lu(std::move(*lu), j);
    EXPECT_EQ(ws.lu_pattern, covered);
    EXPECT_EQ(ws.pattern, c.want_pattern);
    ASSERT_TRUE(ws.lu);
    EXPECT_EQ(ws.lu->fingerprint(), fp);
  }
}

TEST(NrWorkspace, InstallLuCountsNanAsNonzeroAndReplacesTheFactorisation) {
  NrWorkspace ws = NrWorkspace::create(2);
  const std::vector<double> diag{2, 0, 0, 3};
  std::optional<FixedLu> first = FixedLu::create(diag, 2);
  ASSERT_TRUE(first);
  ws.install_lu(std::move(*first), diag);
  EXPECT_EQ(ws.lu_pattern, (std::vector<std::size_t>{0, 3}));

  // The same structure, but the matrix handed over also shows a NaN at (0, 1).
  const std::vector<double> full{2, 1, 1, 3};
  // Factorised from the full matrix, so its own pattern covers all four positions, whereas the
  // matrix passed to install_lu has a plain zero at (1, 0).
  std::optional<FixedLu> second = FixedLu::create(full, 2);
  ASSERT_TRUE(second);
  const std::uint64_t fp = second->fingerprint();
  const std::vector<double> with_nan{2, std::nan(""), 0, 3};
  ws.install_lu(std::move(*second), with_nan);
  // (1, 0) comes from the factorisation's own pattern, (0, 1) from the NaN.
  EXPECT_EQ(ws.lu_pattern, (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_EQ(ws.pattern, (std::vector<std::size_t>{0, 1, 2, 3}));
  // The fingerprint of the second factorisation shows that it took the place of the first.
  EXPECT_EQ(ws.lu->fingerprint(), fp);
}

TEST(NrWorkspaceDeath, InstallLuOfAnotherOrderIsFatal) {
  NrWorkspace ws = NrWorkspace::create(3);
  const std::vector<double> j = lutest::fixture_matrix();
  std::optional<FixedLu> lu = FixedLu::create(j, 4);
  ASSERT_TRUE(lu);
  // The workspace has 3 unknowns and the factorisation 4. The death test runs the call in a child
  // process and requires its error output to contain install_lu.
  EXPECT_DEATH(ws.install_lu(*lu, j), "install_lu");
}
