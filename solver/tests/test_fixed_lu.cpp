#include "solver/src/mna/fixed_lu.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "solver/src/mna/dense_lu.h"
#include "solver/tests/lu_fixture.h"
#include "solver/tests/lu_test_matrices.h"
#include "testsupport/alloc_counter.h"

namespace {

using solver::FixedLu;
using solver::LuFactors;
using solver::LuStatus;
using solver::PivotOp;
using solver::RowOp;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Entry {
  std::size_t r, c;
  double v;
};

// Diagonal 4 plus the given off-diagonal entries.
std::vector<double> matrix(std::size_t n, std::initializer_list<Entry> entries) {
  std::vector<double> a(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) a[i * n + i] = 4.0;
  for (const Entry& e : entries) a[e.r * n + e.c] = e.v;
  return a;
}

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

TEST(FixedLu, EliminationOrder) {
  struct Case {
    const char* name;
    std::size_t n;
    std::vector<double> a;
    std::vector<std::size_t> order;
  };
  const Case cases[] = {
      {"diagonal: ties go to the lowest position", 4, matrix(4, {}), {0, 1, 2, 3}},
      // Degrees 3, 1, 1, 1: the leaves go first, and once 1 and 2 are gone the hub and 3 tie.
      {"arrow with its hub at 0",
       4,
       matrix(4, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {1, 0, 1}, {2, 0, 1}, {3, 0, 1}}),
       {1, 2, 0, 3}},
      {"star with its hub at 2", 5, matrix(5, {{2, 0, 1}, {2, 1, 1}, {2, 3, 1}, {2, 4, 1}}), {0, 1, 3, 2, 4}},
      // 4-cycle 0-1-2-3 plus 4 on 1 and 3. Eliminating 0 joins 1 and 3, which lifts 1 to
      // degree 3, so 2 goes before 1 (without the fill 1 would tie with 2 and win).
      {"fill decides the second choice",
       5,
       matrix(5, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 0, 1}, {4, 1, 1}, {4, 3, 1}}),
       {0, 2, 1, 3, 4}},
      // One-sided entries make both positions adjacent; 2 loses its only neighbour with 0.
      {"one-sided entries, degrees shrink", 4, matrix(4, {{0, 2, 1}, {3, 1, 1}}), {0, 2, 1, 3}},
      {"NaN counts as an entry", 3, matrix(3, {{0, 1, kNaN}, {0, 2, kNaN}}), {1, 0, 2}},
      // Minimum degree takes 0 first and meets a zero pivot; partial pivoting swaps the rows.
      {"zero pivot sends to the fallback order", 2, {0, 1, 1, 1}, {1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lu = FixedLu::create(c.a, c.n);
    ASSERT_TRUE(lu.has_value());
    EXPECT_EQ(lu->row_order, c.order);
    EXPECT_EQ(lu->col_order, c.order);
  }
}

TEST(FixedLu, NoUsableOrder) {
  struct Case {
    const char* name;
    std::size_t n;
    std::vector<double> a;
    std::vector<std::size_t> order;  // for build_program; empty: FixedLu::create
  };
  const Case cases[] = {
      // The fallback order (1, 0) is symmetric again and starts on a zero diagonal.
      {"antidiagonal", 2, {0, 1, 1, 0}, {}},
      {"rank one", 2, {1, 1, 1, 1}, {}},
      {"zero matrix", 3, std::vector<double>(9, 0.0), {}},
      {"trial pivot below 1e-18", 1, {9.9e-19}, {0}},
      {"zero pivot in a given order", 2, {1, 1, 1, 0}, {1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lu = c.order.empty() ? FixedLu::create(c.a, c.n) : FixedLu::build_program(c.a, c.n, c.order);
    EXPECT_FALSE(lu.has_value());
  }
}

TEST(FixedLu, TrialPivotOfExactly1e18IsAccepted) {
  const std::vector<double> a = {1e-18};
  const auto lu = FixedLu::create(a, 1);
  ASSERT_TRUE(lu.has_value());
  EXPECT_EQ(lu->floor, 1e-6 * 1e-18);
}

TEST(FixedLu, EmptySystem) {
  const auto lu = FixedLu::create({}, 0);
  ASSERT_TRUE(lu.has_value());
  EXPECT_TRUE(lu->piv.empty() && lu->rows.empty() && lu->cks.empty() && lu->pks.empty());
  EXPECT_TRUE(lu->row_order.empty() && lu->l_structure.empty());
  EXPECT_EQ(lu->floor, kInf);
  EXPECT_EQ(lu->fingerprint(), lutest::kEmptyFingerprint);
  std::vector<double> f = {7.0};
  EXPECT_EQ(lu->solve({}, f), LuStatus::Ok);
  EXPECT_EQ(f[0], 7.0);
}

TEST(FixedLu, OperationListsOfTheFixture) {
  const auto lu = FixedLu::create(lutest::fixture_matrix(), 4);
  ASSERT_TRUE(lu.has_value());
  using V = std::vector<std::size_t>;
  EXPECT_EQ(lu->row_order, (V{0, 1, 2, 3}));
  EXPECT_EQ(lu->l_structure, (std::vector<V>{{1, 2}, {3}, {3}, {}}));
  EXPECT_EQ(lu->u_structure, (std::vector<V>{{}, {2}, {3}, {}}));
  EXPECT_EQ(lu->piv, (std::vector<PivotOp>{{0, 0, 0, 0, 2, 0, 0},
                                           {5, 1, 4, 2, 3, 0, 1},
                                           {10, 2, 8, 3, 4, 1, 2},
                                           {15, 3, 12, 4, 4, 2, 2}}));
  EXPECT_EQ(lu->rows, (std::vector<RowOp>{{1, 4, 4}, {2, 8, 8}, {3, 13, 12}, {3, 14, 12}}));
  EXPECT_EQ(lu->cks, (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(lu->pks, (std::vector<std::uint32_t>{2, 3}));
  // Multiplier numerators and written entries, the fill (3, 2) = 14 among them.
  EXPECT_EQ(lu->pattern(), (V{4, 8, 13, 14, 14, 15}));
  const auto st = lu->stats();
  EXPECT_EQ(st.l_entries, 4u);
  EXPECT_EQ(st.n, 4u);
  EXPECT_EQ(st.u_entries, 2u);
  // Trial pivots 5, 5, 5, 5.04.
  EXPECT_EQ(lu->floor, 1e-6 * 5.0);
  EXPECT_EQ(lu->fingerprint(), lutest::kFixtureFingerprint);
}

TEST(FixedLu, SolvesTheFixtureExactly) {
  // x = (1, 2, 3, 4) gives integer right-hand sides; every operation is exact except the
  // multipliers 1/5, so compare against the reference within a few ulps.
  const auto lu = FixedLu::create(lutest::fixture_matrix(), 4);
  ASSERT_TRUE(lu.has_value());
  std::vector<double> jm = lutest::fixture_matrix();
  std::vector<double> f = {5, 14, 20, 22};
  ASSERT_EQ(lu->solve(jm, f), LuStatus::Ok);
  const double want[] = {1, 2, 3, 4};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(f[i], want[i], 1e-14);
}

TEST(FixedLu, PivotFloor) {
  // Built from diag(2): the floor is 2e-6.
  const std::vector<double> built = {2.0};
  const auto lu = FixedLu::create(built, 1);
  ASSERT_TRUE(lu.has_value());
  ASSERT_EQ(lu->floor, 2e-6);
  struct Case {
    const char* name;
    double pivot;
    bool fails;
  };
  const Case cases[] = {
      {"equal to the floor is accepted", lu->floor, false},
      {"just below the floor fails", std::nextafter(lu->floor, 0.0), true},
      {"negative at the floor is accepted", -lu->floor, false},
      {"NaN passes", kNaN, false},
      {"zero fails", 0.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> jm = {c.pivot}, f = {1.0};
    EXPECT_EQ(lu->solve(jm, f), c.fails ? LuStatus::SmallPivot : LuStatus::Ok);
  }
}

TEST(FixedLu, ExactZeroMultiplierSkipsTheWholeRowUpdate) {
  struct Case {
    const char* name;
    std::vector<double> built;  // fixes the structure
    std::vector<double> jm;
    std::vector<double> f;
    std::size_t checked;  // index in f that a 0·inf update would turn into NaN
    double want;
  };
  const Case cases[] = {
      // U entry inf: without the skip, J[1][1] = 2 − 0·inf = NaN.
      {"matrix update", {2, 1, 1, 2}, {1, kInf, 0, 2}, {1, 4}, 1, 2.0},
      // f[0] = inf: without the skip, f[1] = 4 − 0·inf = NaN.
      {"right-hand side update", {2, 0, 1, 2}, {1, 0, 0, 2}, {kInf, 4}, 1, 2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lu = FixedLu::create(c.built, 2);
    ASSERT_TRUE(lu.has_value());
    ASSERT_EQ(lu->rows.size(), 1u);
    std::vector<double> jm = c.jm, f = c.f;
    ASSERT_EQ(lu->solve(jm, f), LuStatus::Ok);
    EXPECT_EQ(f[c.checked], c.want);
    EXPECT_EQ(jm[3], 2.0);
  }
}

TEST(FixedLu, FingerprintDependsOnlyOnStructureAndOrder) {
  const auto base = FixedLu::create(lutest::fixture_matrix(), 4);
  std::vector<double> other = lutest::fixture_matrix();
  for (double& v : other) v *= -3.5;
  const auto scaled = FixedLu::create(other, 4);
  std::vector<double> extra = lutest::fixture_matrix();
  extra[3] = 1.0;  // entry (0, 3): one more U entry
  const auto more = FixedLu::create(extra, 4);
  const std::vector<std::size_t> reversed = {3, 2, 1, 0};
  const auto reordered = FixedLu::build_program(lutest::fixture_matrix(), 4, reversed);
  ASSERT_TRUE(base && scaled && more && reordered);
  EXPECT_NE(base->floor, scaled->floor);
  EXPECT_EQ(base->fingerprint(), scaled->fingerprint());
  EXPECT_NE(base->fingerprint(), more->fingerprint());
  EXPECT_NE(base->fingerprint(), reordered->fingerprint());
}

// Random systems of every structural kind, solved by FixedLu, the dense LU and the reference.
TEST(FixedLu, AgreesWithTheDenseLuOnRandomSparseSystems) {
  const std::uint64_t seed = lutest::test_seed();
  std::mt19937_64 rng(seed);
  int solved = 0;
  for (lutest::Kind kind : lutest::kAllKinds) {
    for (std::size_t n : {1u, 2u, 3u, 7u, 16u, 40u}) {
      for (int rep = 0; rep < 6; ++rep) {
        const lutest::System s = lutest::random_system(kind, n, rng);
        SCOPED_TRACE(s.kind + " n=" + std::to_string(n) + " rep=" + std::to_string(rep) +
                     " seed=" + std::to_string(seed));
        const auto lu = FixedLu::create(s.a, n);
        ASSERT_TRUE(lu.has_value());
        std::vector<double> jm = s.a, x = s.b;
        ASSERT_EQ(lu->solve(jm, x), LuStatus::Ok);
        std::vector<double> da = s.a, dx = s.b;
        ASSERT_FALSE(solver::lu_solve_dense(da, dx, n));
        const auto ref = lutest::reference_solve(n, s.a, s.b);
        // Row scales of 1e±8 mislead partial pivoting by magnitude: the dense LU then loses
        // digits (up to ~1e-10 seen over 60 seeds) that the diagonal pivots of FixedLu keep.
        const double dense_tol = kind == lutest::Kind::WideScale ? 1e-9 : 1e-12;
        EXPECT_LT(lutest::relative_error(x, ref), 1e-12);
        EXPECT_LT(lutest::relative_error(dx, ref), dense_tol);
        EXPECT_LT(lutest::relative_error(x, dx), dense_tol);
        ++solved;
      }
    }
  }
  EXPECT_EQ(solved, 6 * 6 * 6);
}

TEST(FixedLu, ResolveAndFactorsReproduceTheSolve) {
  const std::uint64_t seed = lutest::test_seed() + 1;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  for (lutest::Kind kind : lutest::kAllKinds) {
    const lutest::System s = lutest::random_system(kind, 24, rng);
    SCOPED_TRACE(s.kind + " seed=" + std::to_string(seed));
    const auto lu = FixedLu::create(s.a, s.n);
    ASSERT_TRUE(lu.has_value());
    std::vector<double> jm = s.a, f1 = s.b;
    ASSERT_EQ(lu->solve(jm, f1), LuStatus::Ok);
    std::vector<double> f2(s.n);
    for (double& v : f2) v = val(rng);

    std::vector<double> fresh_jm = s.a, fresh = f2;
    ASSERT_EQ(lu->solve(fresh_jm, fresh), LuStatus::Ok);
    std::vector<double> again = f2;
    lu->resolve(jm, again);
    for (std::size_t i = 0; i < s.n; ++i) EXPECT_TRUE(same_bits(again[i], fresh[i])) << i;

    const LuFactors fac = lu->factors(jm);
    std::vector<double> applied = f2;
    fac.apply(applied);
    EXPECT_LT(lutest::relative_error(applied, fresh), 1e-12);

    // factors_into refills a used target identically, in its own storage.
    LuFactors target = LuFactors::with_capacity(fac.l.size(), fac.steps.size(), fac.u.size());
    target.l.push_back({0, 0, 1.0});
    const auto* l_data = target.l.data();
    lu->factors_into(jm, target);
    EXPECT_EQ(target, fac);
    EXPECT_EQ(target.l.data(), l_data);
    // Zero multipliers and zero U entries are left out.
    for (const auto& e : fac.l) EXPECT_NE(e.multiplier, 0.0);
    for (const auto& e : fac.u) EXPECT_NE(e.value, 0.0);
  }
}

// Entries outside the structure (nonzeros, fill and diagonal) are never read and never written.
TEST(FixedLu, EntriesOutsideTheStructureAreNeverTouched) {
  const std::uint64_t seed = lutest::test_seed() + 2;
  std::mt19937_64 rng(seed);
  std::size_t poisoned_entries = 0;
  for (lutest::Kind kind : lutest::kAllKinds) {
    for (std::size_t n : {5u, 30u}) {
      const lutest::System s = lutest::random_system(kind, n, rng);
      SCOPED_TRACE(s.kind + " n=" + std::to_string(n) + " seed=" + std::to_string(seed));
      const auto lu = FixedLu::create(s.a, n);
      ASSERT_TRUE(lu.has_value());
      std::set<std::size_t> inside;
      for (std::size_t i = 0; i < n * n; ++i) {
        if (s.a[i] != 0.0) inside.insert(i);
      }
      for (std::size_t i = 0; i < n; ++i) inside.insert(i * n + i);
      for (std::size_t p : lu->pattern()) inside.insert(p);
      poisoned_entries += n * n - inside.size();

      std::vector<double> clean = s.a, x_clean = s.b;
      ASSERT_EQ(lu->solve(clean, x_clean), LuStatus::Ok);
      std::vector<double> poisoned = s.a;
      for (std::size_t i = 0; i < n * n; ++i) {
        if (!inside.count(i)) poisoned[i] = kNaN;
      }
      std::vector<double> x = s.b;
      ASSERT_EQ(lu->solve(poisoned, x), LuStatus::Ok);
      for (std::size_t i = 0; i < n; ++i) EXPECT_TRUE(same_bits(x[i], x_clean[i])) << i;
      for (std::size_t i = 0; i < n * n; ++i) {
        if (inside.count(i)) {
          EXPECT_TRUE(same_bits(poisoned[i], clean[i])) << i;
        } else {
          EXPECT_TRUE(std::isnan(poisoned[i])) << i;
        }
      }
      std::vector<double> y = s.b;
      lu->resolve(poisoned, y);
      for (std::size_t i = 0; i < n; ++i) EXPECT_TRUE(same_bits(y[i], x_clean[i])) << i;
      EXPECT_EQ(lu->factors(poisoned), lu->factors(clean));
    }
  }
  EXPECT_GT(poisoned_entries, 1000u);
}

TEST(FixedLu, SolveResolveAndFactorsAllocateNothing) {
  std::mt19937_64 rng(lutest::test_seed() + 3);
  const lutest::System s = lutest::random_system(lutest::Kind::Unsymmetric, 40, rng);
  const auto lu = FixedLu::create(s.a, s.n);
  ASSERT_TRUE(lu.has_value());
  std::vector<double> warm = s.a, w = s.b;
  ASSERT_EQ(lu->solve(warm, w), LuStatus::Ok);
  LuFactors fac = lu->factors(warm);  // sized once, as a block does at build time
  std::vector<double> jm = s.a, f = s.b, g = s.b;
  std::size_t allocs = 0;
  LuStatus status = LuStatus::SmallPivot;
  {
    testsupport::AllocCounter counter;
    status = lu->solve(jm, f);
    lu->resolve(jm, g);
    lu->factors_into(jm, fac);
    fac.apply(g);
    allocs = counter.count();
  }
  EXPECT_EQ(status, LuStatus::Ok);
  EXPECT_EQ(allocs, 0u);
}

TEST(FixedLuDeathTest, ViolatedPreconditionsAreFatal) {
  auto lu = FixedLu::create(lutest::fixture_matrix(), 4);
  ASSERT_TRUE(lu.has_value());
  lu->kernel = nullptr;  // the registry tests may have registered one for the fixture
  std::vector<double> jm = lutest::fixture_matrix(), short_f(3), short_jm(15), f(4);
  const char* kText = "assertion failed: jm\\.len\\(\\) >= self\\.n \\* self\\.n && f\\.len\\(\\) >= self\\.n";
  EXPECT_DEATH((void)lu->solve(jm, short_f), kText);
  EXPECT_DEATH((void)lu->solve(short_jm, f), kText);
  EXPECT_DEATH(lu->resolve(short_jm, f), kText);
  EXPECT_DEATH((void)FixedLu::create(short_jm, 4), "FixedLu::create");
  const std::vector<std::size_t> twice = {0, 0, 1, 2};
  EXPECT_DEATH((void)FixedLu::build_program(jm, 4, twice), "not a permutation");
  // n·n must fit the u32 index fields; the order is refused before the matrix is looked at.
  EXPECT_DEATH((void)FixedLu::create({}, 65536), "beyond 32-bit indices");
  const LuFactors fac = lu->factors(jm);
  EXPECT_DEATH(fac.apply(short_f), "shorter than the factors");
}

}  // namespace
