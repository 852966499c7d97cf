/*
 * Checks the real eigenvalue decomposition and the LU inverse on matrices with known answers, on
 * random matrices, and on input that must give no result. Matrices are row-major vectors of n·n
 * entries. Two helpers judge a decomposition: one multiplies the matrix back onto the eigenvectors
 * and needs no reference, the other pairs computed eigenvalues with an expected list in whatever
 * order they come. The table test feeds both, while the random test combines the residual with the
 * trace.
 */
#include "solver/src/modal/eigen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "solver/src/modal/detail/eigen_budget.h"
#include "solver/tests/modal_fixtures.h"

namespace {

using solver::eigen_real;
using solver::EigenDecomposition;
using solver::lu_inverse;
using C = std::complex<double>;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Maximum absolute row sum: {0, -1, 1, 0} with n = 2 has row sums 1 and 1, so the norm is 1. With
// n = 0 the result is 0.
double inf_norm(const std::vector<double>& a, std::size_t n) {
  double m = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    double r = 0.0;
    for (std::size_t j = 0; j < n; ++j) r += std::abs(a[i * n + j]);
    m = std::max(m, r);
  }
  return m;
}

// Largest ‖A·v − λ·v‖∞ / ((‖A‖∞ + |λ|)·‖v‖∞) over all eigenpairs, checking the pair layout.
double max_relative_residual(const std::vector<double>& a, const EigenDecomposition& e) {
  const std::size_t n = e.n;
  const double an = inf_norm(a, n);
  double worst = 0.0;
  // Eigenvectors are the columns of the row-major v, so vector k is gathered with stride n.
  auto col = [&](std::size_t k) {
    std::vector<double> c(n);
    for (std::size_t i = 0; i < n; ++i) c[i] = e.v[i * n + k];
    return c;
  };
  auto apply = [&](const std::vector<double>& x) {
    std::vector<double> y(n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) y[i] += a[i * n + j] * x[j];
    return y;
  };
  auto vnorm = [](const std::vector<double>& x) {
    double m = 0.0;
    for (double v : x) m = std::max(m, std::abs(v));
    return m;
  };
  std::size_t k = 0;
  while (k < n) {
    // An imaginary part of exactly 0 marks a real eigenvalue, which owns one column. Any other
    // value starts a conjugate pair that owns columns k and k + 1, so the walk advances by one or
    // two.
    if (e.im[k] == 0.0) {
      const auto x = col(k);
      const auto ax = apply(x);
      double r = 0.0;
      for (std::size_t i = 0; i < n; ++i) r = std::max(r, std::abs(ax[i] - e.re[k] * x[i]));
      // Dividing by both norms makes the result independent of the scale of A and of the length
      // given to the eigenvector.
      worst = std::max(worst, r / ((an + std::abs(e.re[k])) * vnorm(x)));
      k += 1;
      continue;
    }
    EXPECT_GT(e.im[k], 0.0) << "pair at " << k;
    EXPECT_LT(k + 1, n);
    // The expectation above records a failure but does not return, so this exit keeps the reads at
    // k + 1 in bounds. Infinity then also fails the caller's limit.
    if (k + 1 >= n) return kInf;
    EXPECT_EQ(e.re[k], e.re[k + 1]);
    EXPECT_EQ(e.im[k + 1], -e.im[k]);
    const auto xa = col(k);
    const auto xb = col(k + 1);
    const auto aa = apply(xa);
    const auto ab = apply(xb);
    const double re = e.re[k], im = e.im[k];
    double r = 0.0;
    // Columns k and k + 1 hold the real and imaginary parts of v = xa + i·xb for the eigenvalue re
    // + i·im. Splitting A·v = λ·v gives A·xa = re·xa − im·xb and A·xb = im·xa + re·xb, which is
    // checked without complex arithmetic.
    for (std::size_t i = 0; i < n; ++i) {
      r = std::max(r, std::abs(aa[i] - (re * xa[i] - im * xb[i])));
      r = std::max(r, std::abs(ab[i] - (im * xa[i] + re * xb[i])));
    }
    worst = std::max(worst, r / ((an + std::hypot(re, im)) * std::max(vnorm(xa), vnorm(xb))));
    k += 2;
  }
  return worst;
}

std::vector<C> eigenvalues_of(const EigenDecomposition& e) {
  std::vector<C> ev;
  for (std::size_t k = 0; k < e.n; ++k) ev.emplace_back(e.re[k], e.im[k]);
  return ev;
}

// Each expected value matched to a distinct computed one within tol·max(1, |λ|).
void expect_same_spectrum(std::vector<C> got, std::vector<C> want, double tol) {
  ASSERT_EQ(got.size(), want.size());
  for (const C& w : want) {
    auto best = std::min_element(got.begin(), got.end(),
                                 [&](const C& x, const C& y) { return std::abs(x - w) < std::abs(y - w); });
    ASSERT_NE(best, got.end());
    // The limit is absolute up to |λ| = 1 and relative above it. A tol of 0 demands exact
    // equality.
    EXPECT_LE(std::abs(*best - w), tol * std::max(1.0, std::abs(w))) << "eigenvalue " << w << " got " << *best;
    // A matched value is removed so that repeated eigenvalues need as many computed copies: the
    // zero 3x3 case must deliver three zeros.
    got.erase(best);
  }
}

// Column i has its single 1 in row (i + 1) mod n; for n = 3 the ones sit at (1,0), (2,1) and
// (0,2). Applying the matrix n times gives the identity, so its eigenvalues are the n-th roots of
// unity.
std::vector<double> cyclic_permutation(std::size_t n) {
  std::vector<double> a(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) a[((i + 1) % n) * n + i] = 1.0;
  return a;
}

std::vector<C> roots_of_unity(std::size_t n) {
  std::vector<C> r;
  for (std::size_t k = 0; k < n; ++k) r.push_back(std::polar(1.0, 2.0 * std::numbers::pi * double(k) / double(n)));
  return r;
}

// D·M·D⁻¹ for D = diag(d): same spectrum, entries spread over many decades.
std::vector<double> rescaled(std::vector<double> m, const std::vector<double>& d) {
  const std::size_t n = d.size();
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) m[i * n + j] *= d[i] / d[j];
  return m;
}

// One row of the table. The residual check runs for every row, while tol is read only when
// expected is filled.
struct SpectrumCase {
  std::string name;
  std::vector<double> a;
  std::size_t n;
  std::vector<C> expected;  // empty: residual and trace only
  double tol;
};

std::vector<SpectrumCase> spectrum_cases() {
  std::vector<SpectrumCase> cs;
  cs.push_back({"1x1", {2.5}, 1, {C(2.5, 0)}, 0});
  cs.push_back({"rotation", {0, -1, 1, 0}, 2, {C(0, 1), C(0, -1)}, 1e-15});
  // The eigenvalues of a triangular matrix are its diagonal entries, here 4, -1, 0.5 and 7.
  cs.push_back({"upper triangular",
                {4, 1, 2, 3, 0, -1, 5, 1, 0, 0, 0.5, 2, 0, 0, 0, 7},
                4,
                {C(4, 0), C(-1, 0), C(0.5, 0), C(7, 0)},
                1e-14});
  cs.push_back({"zero 3x3", std::vector<double>(9, 0.0), 3, {C(0, 0), C(0, 0), C(0, 0)}, 0});
  // These matrices are orthogonal, and an unshifted QR step maps an orthogonal matrix to itself,
  // so convergence depends entirely on the shifts.
  for (std::size_t n = 3; n <= 8; ++n) {
    cs.push_back({"cyclic permutation " + std::to_string(n), cyclic_permutation(n), n, roots_of_unity(n), 1e-12});
  }
  // Companion matrix of (x−1)(x−2)(x−3)(x−4) = x⁴ − 10x³ + 35x² − 50x + 24.
  const std::vector<double> companion = {10, -35, 50, -24, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  cs.push_back({"companion", companion, 4, {C(1, 0), C(2, 0), C(3, 0), C(4, 0)}, 1e-10});
  // Scaling turns the −24 at (0,3) into −24·1e-8/1e9 = −2.4e-16 and the 1 at (1,0) into 1e-3/1e-8
  // = 1e5. The tolerance stays that of the unscaled matrix, so the spread must not cost accuracy.
  cs.push_back({"badly scaled companion",
                rescaled(companion, {1e-8, 1e-3, 1e4, 1e9}),
                4,
                {C(1, 0), C(2, 0), C(3, 0), C(4, 0)},
                1e-10});
  // Before scaling, the upper left 2x2 block gives 0.5 ± 0.8i and the zeros in the last row split
  // off -0.3. Entries (0,1) and (1,0) become -0.8e-12 and 0.8e12, but their product stays -0.64,
  // which keeps the pair.
  cs.push_back({"badly scaled rotation block",
                rescaled({0.5, -0.8, 0.1, 0.8, 0.5, 0.2, 0.0, 0.0, -0.3}, {1e-12, 1.0, 1e12}),
                3,
                {C(0.5, 0.8), C(0.5, -0.8), C(-0.3, 0)},
                1e-12});
  // Stalls past both exceptional shifts (sweeps 10 and 30) before it deflates.
  cs.push_back({"signed permutation-like 5x5",
                {0, -1, 1, 0, 0, 0, 0, 0, 0, 0, -1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, -1, 1, 0, 0},
                5,
                {},
                0});
  // The double eigenvalue 1 has only one eigenvector direction. A perturbation of 1e-16 can move
  // such an eigenvalue by its square root, 1e-8, so only the residual is a fair measure.
  cs.push_back({"jordan block", {1, 1, 0, 1}, 2, {}, 0});
  // The corner entry gives (λ − 2)⁴ = 1e-10, so the four eigenvalues lie on a circle of radius
  // about 0.0032 around 2 and their vectors are almost parallel.
  cs.push_back({"nearly defective 4x4", {2, 1, 0, 0, 0, 2, 1, 0, 0, 0, 2, 1, 1e-10, 0, 0, 2}, 4, {}, 0});
  // Damped oscillators and real poles in an orthogonal basis (exact closed-form spectrum).
  {
    std::mt19937_64 rng(7);
    const std::vector<modal_test::Section> sections = {{0.9 * std::cos(0.3), 0.9 * std::sin(0.3), 1, 1},
                                                       {0.7, 0, 1, 1},
                                                       {0.5 * std::cos(2.0), 0.5 * std::sin(2.0), 1, 1},
                                                       {-0.2, 0, 1, 1},
                                                       {0.99 * std::cos(0.01), 0.99 * std::sin(0.01), 1, 1}};
    const solver::StateSpace ss = modal_test::synthetic(sections, 0.0, rng);
    std::vector<C> want;
    // A non-zero im stands for a conjugate pair, a zero im for one real eigenvalue: the five
    // sections yield 2 + 1 + 2 + 1 + 2 = 8 expected values, and the matcher insists on equal
    // counts.
    for (const auto& s : sections) {
      want.emplace_back(s.re, s.im);
      if (s.im != 0.0) want.emplace_back(s.re, -s.im);
    }
    cs.push_back({"complex pairs in a rotated basis", ss.a, ss.n, want, 1e-12});
  }
  return cs;
}

TEST(EigenReal, SpectraAndResidualsOnTable) {
  for (const SpectrumCase& c : spectrum_cases()) {
    SCOPED_TRACE(c.name);
    const auto e = eigen_real(c.a, c.n);
    ASSERT_TRUE(e.has_value());
    // The sizes are asserted first because the residual helper indexes re, im and v without checks
    // of its own.
    ASSERT_EQ(e->n, c.n);
    ASSERT_EQ(e->re.size(), c.n);
    ASSERT_EQ(e->im.size(), c.n);
    ASSERT_EQ(e->v.size(), c.n * c.n);
    EXPECT_LE(max_relative_residual(c.a, *e), 1e-14 * double(c.n));
    if (!c.expected.empty()) expect_same_spectrum(eigenvalues_of(*e), c.expected, c.tol);
  }
}

TEST(EigenReal, RandomMatricesHaveRoundingLevelResiduals) {
  const std::uint64_t seed = modal_test::test_seed(20261221);
  std::printf("MODAL_TEST_SEED=%llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 rng(seed);
  for (std::size_t n : {2u, 3u, 5u, 10u, 30u, 60u}) {
    SCOPED_TRACE("n = " + std::to_string(n) + ", seed " + std::to_string(seed));
    const std::vector<double> a = modal_test::random_matrix(rng, n);
    const auto e = eigen_real(a, n);
    ASSERT_TRUE(e.has_value());
    EXPECT_LE(max_relative_residual(a, *e), 1e-14 * double(n));
    // The eigenvalues sum to the trace.
    double trace = 0.0, sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      trace += a[i * n + i];
      // Imaginary parts cancel within each conjugate pair, so summing the real parts is enough.
      sum += e->re[i];
    }
    EXPECT_NEAR(sum, trace, 1e-12 * double(n));
  }
}

// Pins the sign convention of a pair. Negating one of the two columns would describe the conjugate
// eigenvalue instead and break both equations below.
TEST(EigenReal, RotationPairLayout) {
  const std::vector<double> a = {0, -1, 1, 0};
  const auto e = eigen_real(a, 2);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->re[0], 0.0);
  EXPECT_EQ(e->re[1], 0.0);
  EXPECT_EQ(e->im[0], 1.0);
  EXPECT_EQ(e->im[1], -1.0);
  // A·a = −b and A·b = a with a = column 0, b = column 1.
  const double a0 = e->v[0], a1 = e->v[2], b0 = e->v[1], b1 = e->v[3];
  // A·a = (−a1, a0) = −b and A·b = (−b1, b0) = a.
  EXPECT_NEAR(a1, b0, 1e-15);
  EXPECT_NEAR(a0, -b1, 1e-15);
  // Two zero columns would satisfy the equations above, so the vector must also have length.
  EXPECT_GT(std::hypot(a0, a1), 0.0);
}

// An empty matrix is valid input and yields a decomposition with empty arrays, which differs from
// the empty optional used for failure.
TEST(EigenReal, TrivialSizes) {
  const auto e0 = eigen_real({}, 0);
  ASSERT_TRUE(e0.has_value());
  EXPECT_EQ(e0->n, 0u);
  EXPECT_TRUE(e0->re.empty() && e0->im.empty() && e0->v.empty());

  const std::vector<double> one = {-0.25};
  const auto e1 = eigen_real(one, 1);
  ASSERT_TRUE(e1.has_value());
  EXPECT_EQ(e1->re, std::vector<double>{-0.25});
  EXPECT_EQ(e1->im, std::vector<double>{0.0});
  EXPECT_EQ(e1->v, std::vector<double>{1.0});
}

TEST(EigenReal, InputIsNotChanged) {
  std::mt19937_64 rng(3);
  const std::vector<double> a = modal_test::random_matrix(rng, 6);
  std::vector<double> copy = a;
  ASSERT_TRUE(eigen_real(copy, 6).has_value());
  EXPECT_EQ(copy, a);
}

// Any non-finite entry answers nothing at once. Regression: an infinite column sum with a
// finite row sum kept the balancing loop scaling forever.
TEST(EigenReal, NonFiniteInputAnswersNothing) {
  struct Case {
    const char* name;
    std::vector<double> a;
    std::size_t n;
  };
  // In the third case column 0 sums to infinity while row 0 sums to 1.
  const Case cases[] = {
      {"NaN diagonal", {kNaN, 1, 0, 2}, 2},
      {"NaN off-diagonal", {1, 2, 3, 4, kNaN, 6, 7, 8, 9}, 3},
      {"infinite column, finite row", {0, 1, 0, kInf, 0, 1, 0, 1, 0}, 3},
      {"minus infinity", {1, -kInf, 0, 1}, 2},
      {"1x1 infinity", {kInf}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(eigen_real(c.a, c.n).has_value());
  }
}

// Finite entries whose column sum overflows would spin the balancing the same way.
TEST(EigenReal, OverflowingColumnSumAnswersNothing) {
  // Two such entries in column 0 add up to 3e308, above the largest double of about 1.8e308, while
  // row 0 sums to 2. Testing entries one by one would find nothing wrong.
  const double big = 1.5e308;
  const std::vector<double> a = {0, 1, 1, big, 0, 1, big, 1, 0};
  EXPECT_FALSE(eigen_real(a, 3).has_value());
}

TEST(EigenReal, ExhaustedSweepBudgetAnswersNothing) {
  // The cyclic permutation stalls under the plain double shift until the exceptional shift at
  // the tenth sweep, so a budget of one sweep per state cannot finish.
  const std::vector<double> a = cyclic_permutation(6);
  EXPECT_FALSE(solver::detail::eigen_real_budget(a, 6, 1).has_value());
  // The same matrix succeeds with a larger budget, which shows that the empty result above comes
  // from the budget and not from the input.
  EXPECT_TRUE(solver::detail::eigen_real_budget(a, 6, 100).has_value());
  EXPECT_TRUE(eigen_real(a, 6).has_value());
}

TEST(EigenRealDeathTest, ShortSliceIsFatal) {
  // Three entries cannot hold a 2x2 matrix. A wrong size is a caller's error and ends the process,
  // unlike unsolvable input, which returns an empty optional.
  const std::vector<double> a = {1, 2, 3};
  EXPECT_DEATH((void)eigen_real(a, 2), "shorter");
  EXPECT_DEATH((void)lu_inverse(a, 2), "shorter");
}

TEST(LuInverse, Cases) {
  struct Case {
    const char* name;
    std::vector<double> m;
    std::size_t n;
    // An empty optional means that lu_inverse must return nothing.
    std::optional<std::vector<double>> want;  // exact
  };
  // The closed form has determinant 4·6 − 7·2 = 10, hence {6, -7, -2, 4} / 10. In the elimination
  // case the second pivot becomes 0. In the last case 1 / 1e-320 exceeds the double range, so the
  // inverse would not be finite.
  const Case cases[] = {
      {"empty", {}, 0, std::vector<double>{}},
      {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 3, std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"2x2 closed form", {4, 7, 2, 6}, 2, std::vector<double>{0.6, -0.7, -0.2, 0.4}},
      {"needs pivoting", {0, 2, 4, 0}, 2, std::vector<double>{0, 0.25, 0.5, 0}},
      {"permuted diagonal", {0, 0, 8, 0, -2, 0, 0.5, 0, 0}, 3, std::vector<double>{0, 0, 2, 0, -0.5, 0, 0.125, 0, 0}},
      {"zero column", {1, 0, 2, 0}, 2, std::nullopt},
      {"singular by elimination", {1, 2, 2, 4}, 2, std::nullopt},
      {"zero 1x1", {0}, 1, std::nullopt},
      {"NaN entry", {1, kNaN, 0, 1}, 2, std::nullopt},
      {"overflowing inverse", {1e-320, 0, 0, 1}, 2, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = lu_inverse(c.m, c.n);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    // Both sides are empty here, so there is nothing to compare.
    if (!got) continue;
    ASSERT_EQ(got->size(), c.want->size());
    for (std::size_t i = 0; i < got->size(); ++i) EXPECT_NEAR((*got)[i], (*c.want)[i], 1e-15) << i;
  }
}

TEST(LuInverse, RandomProductIsIdentity) {
  const std::uint64_t seed = modal_test::test_seed(99);
  std::printf("MODAL_TEST_SEED=%llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 rng(seed);
  for (std::size_t n : {1u, 4u, 20u, 100u}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const std::vector<double> m = modal_test::random_matrix(rng, n);
    const std::vector<double> copy = m;
    const auto inv = lu_inverse(m, n);
    ASSERT_TRUE(inv.has_value());
    EXPECT_EQ(m, copy);
    const std::vector<double> p = modal_test::matmul(m, *inv, n);
    double err = 0.0;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) err = std::max(err, std::abs(p[i * n + j] - (i == j ? 1.0 : 0.0)));
    // The limit is far looser than for the eigenvector residuals because the error of an inverse
    // grows with the condition number of the random matrix.
    EXPECT_LE(err, 1e-10);
  }
}

}  // namespace
