// One conformance suite for every LU of the solver: each implementation solves the same
// systems and is checked against closed-form answers or the long-double reference solve.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "solver/src/mna/dense_lu.h"
#include "solver/src/mna/fixed_lu.h"
#include "solver/tests/lu_fixture.h"
#include "solver/tests/lu_test_matrices.h"

namespace {

using Solution = std::optional<std::vector<double>>;

// Runs each LU through one function signature, so the same two tests cover them all. The adapters
// below turn each library's own failure report into an absent result, and the suite receives them
// as parameters. One test compares with known answers, including singular systems; the other
// compares random systems with a reference solve. Matrices are row by row, n·n values.
struct Implementation {
  const char* name;
  // Solves A·x = b; absent when the implementation reports a singular system.
  Solution (*solve)(std::size_t n, const std::vector<double>& a, const std::vector<double>& b);
};

// The solution replaces the right-hand side in x, so the const inputs are copied first. A true
// return value means that no solution was found.
Solution solve_dense(std::size_t n, const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> m = a, x = b;
  if (solver::lu_solve_dense(m, x, n)) return std::nullopt;
  return x;
}

// Failure can show up in create, which already sees the matrix, or later in solve. Both become an
// absent result, so the suite does not depend on which stage notices a singular system.
Solution solve_fixed(std::size_t n, const std::vector<double>& a, const std::vector<double>& b) {
  const auto lu = solver::FixedLu::create(a, n);
  if (!lu) return std::nullopt;
  std::vector<double> m = a, x = b;
  if (lu->solve(m, x) != solver::LuStatus::Ok) return std::nullopt;
  return x;
}

class LuConformance : public ::testing::TestWithParam<Implementation> {};

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST_P(LuConformance, ClosedFormSystems) {
  struct Case {
    const char* name;
    std::size_t n;
    std::vector<double> a;
    std::vector<double> b;
    std::optional<std::vector<double>> x;  // absent: singular
    bool exact;                            // every operation is exact in binary
  };
  const std::vector<double> fixture = lutest::fixture_matrix();
  const Case cases[] = {
      {"empty", 0, {}, {}, std::vector<double>{}, true},
      {"scalar", 1, {4}, {2}, std::vector<double>{0.5}, true},
      {"2x2", 2, {2, 1, 1, 3}, {3, 4}, std::vector<double>{1, 1}, false},
      // Second differences: x = (1, 2, 3, 4, 5) gives b = (0, 0, 0, 0, 6).
      {"tridiagonal",
       5,
       {2, -1, 0, 0, 0, -1, 2, -1, 0, 0, 0, -1, 2, -1, 0, 0, 0, -1, 2, -1, 0, 0, 0, -1, 2},
       {0, 0, 0, 0, 6},
       std::vector<double>{1, 2, 3, 4, 5},
       false},
      {"fixture with fill", 4, fixture, {5, 14, 20, 22}, std::vector<double>{1, 2, 3, 4}, false},
      {"zero leading diagonal", 2, {0, 1, 1, 1}, {2, 3}, std::vector<double>{1, 2}, true},
      // The 0 below the first pivot skips its row: 0·inf never reaches the second unknown.
      {"zero multiplier next to inf", 2, {1, kInf, 0, 2}, {1, 4}, std::vector<double>{-kInf, 2}, true},
      {"rank one", 2, {1, 1, 1, 1}, {1, 2}, std::nullopt, true},
      {"zero column", 3, {1, 0, 0, 0, 0, 0, 0, 0, 1}, {1, 1, 1}, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Solution x = GetParam().solve(c.n, c.a, c.b);
    // Must be an ASSERT: the comparisons below dereference both optionals. When both are absent,
    // the singular case has passed and the loop moves on.
    ASSERT_EQ(x.has_value(), c.x.has_value());
    if (!x) continue;
    // Exact cases need plain equality, also because one answer holds −inf: a difference of two
    // equal infinities is NaN, which no error bound accepts.
    if (c.exact) {
      EXPECT_EQ(*x, *c.x);
    } else {
      EXPECT_LT(lutest::relative_error(*x, *c.x), 1e-14);
    }
  }
}

TEST_P(LuConformance, RandomSparseSystemsMatchTheReference) {
  // One generator feeds all kinds, sizes and repetitions in turn, so a given system depends on the
  // draws before it. The traced seed already includes the + 10.
  const std::uint64_t seed = lutest::test_seed() + 10;
  std::mt19937_64 rng(seed);
  for (lutest::Kind kind : lutest::kAllKinds) {
    if (kind == lutest::Kind::WideScale) continue;  // partial pivoting by magnitude loses digits there
    for (std::size_t n : {4u, 13u, 45u}) {
      for (int rep = 0; rep < 4; ++rep) {
        const lutest::System s = lutest::random_system(kind, n, rng);
        SCOPED_TRACE(s.kind + " n=" + std::to_string(n) + " seed=" + std::to_string(seed));
        const Solution x = GetParam().solve(n, s.a, s.b);
        ASSERT_TRUE(x.has_value());
        // The bound is looser than the 1e-14 of the closed-form cases, as these systems have up to
        // 45 unknowns and rounding errors add up.
        EXPECT_LT(lutest::relative_error(*x, lutest::reference_solve(n, s.a, s.b)), 1e-12);
      }
    }
  }
}

// A further LU needs only an adapter and an entry here. Its name becomes part of the test name,
// where googletest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lu, LuConformance,
                         ::testing::Values(Implementation{"dense", solve_dense},
                                           Implementation{"fixed_lu", solve_fixed}),
                         [](const ::testing::TestParamInfo<Implementation>& p) { return std::string(p.param.name); });

}  // namespace
