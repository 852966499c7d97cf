#include "solver/src/mna/wright_omega.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "solver/tests/mna_test_util.h"

using namespace solver;

namespace {

// w + ln w = u solved in extended precision by Halley's iteration from a crude start.
long double omega_reference(long double u) {
  long double w = u > 1.0L ? u - std::log(u) : std::exp(u) / (1.0L + std::exp(u)) * 1.5L;
  for (int i = 0; i < 100; ++i) {
    const long double r = w + std::log(w) - u;
    const long double d1 = 1.0L + 1.0L / w;
    const long double next = w - r / (d1 + r / (2.0L * w * w * d1));
    if (next == w) break;
    w = next;
  }
  return w;
}

double rel_error(double w, long double ref) { return static_cast<double>(std::fabs((w - ref) / ref)); }

std::string sci(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3e", v);
  return buf;
}

// Cubic Hermite interpolation on a grid of step h errs by at most h^4/384 max|f''''|; for
// omega, |omega''''| / omega stays below 1 over the table, so the relative error is at most
// (1/32)^4 / 384 = 2.54e-9, reached at the low end where omega is close to e^u.
constexpr double kTableBound = 2.6e-9;

}  // namespace

TEST(WrightOmega, KnownValues) {
  EXPECT_NEAR(wright_omega(0.0), 0.5671432904097838, 1.2e-16);
  EXPECT_NEAR(wright_omega(1.0), 1.0, 2.3e-16);
  EXPECT_EQ(wright_omega(-30.0), std::exp(-30.0));
  const double w50 = wright_omega(50.0);
  EXPECT_NEAR(w50, 46.1677, 5e-5);
  EXPECT_NEAR(w50 + std::log(w50), 50.0, 1.5e-14);
}

TEST(WrightOmega, MatchesAnExtendedPrecisionReference) {
  // Below u = -25 the function answers e^u, whose relative error is about e^u.
  double worst_core = 0.0, worst_tail = 0.0;
  for (double u = -40.0; u <= 1000.0; u += u < 100.0 ? 1.0 / 64.0 + 1e-7 : 0.73) {
    const long double ref = omega_reference(u);
    const double err = rel_error(wright_omega(u), ref);
    if (u < -25.0) {
      EXPECT_LE(err, 1.01 * std::exp(u) + 4.5e-16) << u;
      worst_tail = std::max(worst_tail, err);
    } else {
      // r = w + ln w - u cancels terms of size |u|: a few units of |u| eps, no better.
      EXPECT_LE(err, (3.0 + std::fabs(u)) * 2.2204e-16) << u;
      worst_core = std::max(worst_core, err);
    }
  }
  RecordProperty("worst_relative_error_from_minus_25", sci(worst_core));
  RecordProperty("worst_relative_error_below_minus_25", sci(worst_tail));
}

TEST(WrightOmega, TablePairsHoldTheValueAndTheSlopePerStep) {
  const OmegaTable& t = omega_table();
  for (const std::size_t i : {std::size_t{0}, std::size_t{768}, std::size_t{1000}, OmegaTable::kLen - 1}) {
    SCOPED_TRACE(i);
    const double u = -24.0 + static_cast<double>(i) / 32.0;
    const double w = wright_omega(u);
    EXPECT_EQ(t.pairs[i][0], w);
    EXPECT_DOUBLE_EQ(t.pairs[i][1], w / (1.0 + w) / 32.0);
  }
  EXPECT_EQ(t.pairs[768][0], wright_omega(0.0));
}

TEST(WrightOmega, TableLookupRange) {
  const OmegaTable& t = omega_table();
  EXPECT_EQ(t.eval(-24.0), t.pairs[0][0]);
  EXPECT_EQ(t.eval(72.0), wright_omega(72.0));
  EXPECT_EQ(t.eval(-24.01), wright_omega(-24.01));
  EXPECT_EQ(t.eval(100.0), wright_omega(100.0));
  EXPECT_TRUE(std::isnan(t.eval(std::nan(""))));
  // 71.99 lies between pairs 3071 and 3072: cubic Hermite on value and scaled slope.
  const double h = (24.0 + 71.99) * 32.0;
  const double s = h - 3071.0;
  const auto& p0 = t.pairs[3071];
  const auto& p1 = t.pairs[3072];
  const double hermite = (2 * s * s * s - 3 * s * s + 1) * p0[0] + (s * s * s - 2 * s * s + s) * p0[1] +
                         (3 * s * s - 2 * s * s * s) * p1[0] + (s * s * s - s * s) * p1[1];
  EXPECT_DOUBLE_EQ(t.eval(71.99), hermite);
}

TEST(WrightOmega, TableAccuracy) {
  // Cubic Hermite on a 1/32 grid: the error is largest where omega bends most (around u = 0).
  const OmegaTable& t = omega_table();
  double worst = 0.0;
  for (double u = -24.0; u < 72.0; u += 1.0 / 1024.0 + 1e-9) {
    const double err = rel_error(t.eval(u), omega_reference(u));
    worst = std::max(worst, err);
  }
  EXPECT_LT(worst, kTableBound);
  EXPECT_GT(worst, 1e-12);  // the table is an approximation, not the function
  RecordProperty("worst_table_relative_error", sci(worst));
}

TEST(WrightOmega, TableIsBuiltOncePerProcess) {
  std::vector<const OmegaTable*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &omega_table(); });
  }
  for (auto& th : threads) th.join();
  for (const OmegaTable* p : seen) EXPECT_EQ(p, seen[0]);
  const OmegaTable fresh = init_omega_table();
  EXPECT_EQ(fresh.pairs, seen[0]->pairs);
}

TEST(WrightOmega, DiodeRsSolvesTheImplicitDiodeEquation) {
  // i = is (exp((v - i rs) / nVt) - 1) for the closed-form current.
  const DiodeRs d{.a = 1, .k = 0, .is_ = 1e-12, .n = 1.5, .rs = 10.0};
  const double nvt = 1.5 * 0.02585;
  for (const double v : {-2.0, -0.1, 0.0, 0.3, 0.55, 0.7, 1.0, 3.0, 20.0}) {
    SCOPED_TRACE(v);
    MnaSystem sys({d}, 1);
    const auto s = mna_test::plain(sys, {v});
    const double i = s.res[0];
    const double implicit = 1e-12 * (std::exp((v - i * 10.0) / nvt) - 1.0);
    EXPECT_NEAR(i, implicit, 1e-11 * std::fabs(i) + 1e-25);
    sys.use_omega_table = true;
    const auto t = mna_test::plain(sys, {v});
    EXPECT_NEAR(t.res[0], i, kTableBound * (std::fabs(i) + 1e-12));
    EXPECT_NEAR(t.jac[0], s.jac[0], kTableBound * s.jac[0]);
  }
}

TEST(TanhLimit, ValuesAndSlope) {
  const double t1 = 0.7615941559557649;  // tanh(1)
  struct Case {
    const char* name;
    double g, limit, x;
    double y, dy;
    double tol;
  };
  const Case cases[] = {
      {"limit 0 switches it off", 3.0, 0.0, 2.0, 6.0, 3.0, 0.0},
      {"negative limit switches it off", -2.0, -1.0, 0.5, -1.0, -2.0, 0.0},
      {"origin", 2.0, 1.5, 0.0, 0.0, 2.0, 0.0},
      {"g x / L = 1", 2.0, 1.0, 0.5, t1, 2.0 * (1.0 - t1 * t1), 1e-16},
      {"odd in x", 2.0, 1.0, -0.5, -t1, 2.0 * (1.0 - t1 * t1), 1e-16},
      {"small signal keeps the gain", 10.0, 5.0, 1e-9, 1e-8, 10.0, 1e-22},
      {"deep saturation", 10.0, 5.0, 100.0, 5.0, 0.0, 0.0},
      {"negative gain saturates low", -10.0, 5.0, 100.0, -5.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [y, dy] = tanh_limit(c.g, c.limit, c.x);
    EXPECT_NEAR(y, c.y, c.tol);
    EXPECT_NEAR(dy, c.dy, c.tol * 10.0);
  }
}

TEST(TanhLimit, SlopeIsTheContinuousDerivativeOfTheValue) {
  // Central differences over a sweep through the knee on both sides; the slope changes by no
  // more than its bound |y''| <= 0.77 g^2 / L times the step between neighbouring points.
  const double g = 4.0, limit = 0.8, h = 1e-6, step = 1e-3;
  double prev = tanh_limit(g, limit, -1.0).second;
  for (double x = -1.0 + step; x <= 1.0; x += step) {
    SCOPED_TRACE(x);
    const auto [y, dy] = tanh_limit(g, limit, x);
    const double fd = (tanh_limit(g, limit, x + h).first - tanh_limit(g, limit, x - h).first) / (2.0 * h);
    EXPECT_NEAR(dy, fd, 1e-7);
    EXPECT_LE(std::fabs(dy - prev), 0.77 * g * g / limit * step);
    EXPECT_LE(std::fabs(y), limit);
    prev = dy;
  }
}

TEST(Dio, TextForm) {
  struct Case {
    const char* name;
    Dio d;
    const char* text;
  };
  const Case cases[] = {
      {"typical junction", {1e-14, 0.02585, 10.0}, "Dio { is: 1e-14, nvt: 0.02585, rs: 10 }"},
      {"shortest round-trip digits",
       {2.52e-9, 1.5 * 0.02585, 0.5},
       "Dio { is: 2.52e-9, nvt: 0.038775000000000004, rs: 0.5 }"},
      {"never exponent form for nvt and rs",
       {4.7e3, 1e-5, 1e20},
       "Dio { is: 4.7e3, nvt: 0.00001, rs: 100000000000000000000 }"},
      {"zero and one", {1.0, 0.0, 0.0}, "Dio { is: 1e0, nvt: 0, rs: 0 }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.d.fmt(), c.text);
  }
}
