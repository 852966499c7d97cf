#include "trafo/src/transformer_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>

#include "testsupport/alloc_counter.h"
#include "trafo/src/transformer_measure.h"

namespace {

using trafo::TransformerParams;
using trafo::TransformerState;

constexpr double kRate = 96000.0;
constexpr double kSourceR = 2000.0;

// Small-signal gain of the circuit in closed form, with the core's reversible permeability
// mu_r = 1 + c·ms/(3a) (slope of the Langevin curve at 0; the pinned part does not move for
// fields far below k) and every reactance at the trapezoidal rule's warped frequency.
double linear_gain_db(const TransformerParams& p, double f, double rate) {
  using C = std::complex<double>;
  const double w = 2.0 * rate * std::tan(std::numbers::pi * f / rate);
  const C j(0.0, 1.0);
  const double mu_r = 1.0 + p.c * p.ms / (3.0 * p.a);
  const double lm = p.n1 * p.n1 * p.ae * trafo::kMu0 * mu_r / (p.le + p.lg * mu_r);
  const C z_out = 1.0 / (1.0 / p.rl + j * w * p.cs);
  const C z_load = p.rsec + j * w * p.llk + z_out;
  const C z_node = 1.0 / (1.0 / z_load + 1.0 / (j * w * lm) + 1.0 / p.rc);
  const C gain = z_node / (p.rp + kSourceR + z_node) * z_out / z_load;
  return 20.0 * std::log10(std::abs(gain));
}

TEST(TransformerModel, FreshStateHoldsOnlyParamsPeriodAndSource) {
  const TransformerParams p = trafo::transformer_params(true);
  const TransformerState s = trafo::transformer_state(p, 1.0 / kRate, kSourceR);
  EXPECT_EQ(s.params, p);
  EXPECT_EQ(s.dt, 1.0 / kRate);
  EXPECT_EQ(s.source_r, kSourceR);
  for (double v : {s.h, s.b, s.m_irr, s.v_mag, s.i_sec, s.v_out, s.i_in, s.dh}) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(s.failures, 0u);
  EXPECT_EQ(s.iterations, 0u);
}

// Largest |v_out| over the last second of a sine drive lasting `seconds`.
struct SineRun {
  double out_peak = 0.0;
  std::uint64_t failures = 0;
};
SineRun run_sine(double peak_v, double freq, double seconds) {
  TransformerState s = trafo::transformer_state(trafo::transformer_params(true), 1.0 / kRate, kSourceR);
  const int total = static_cast<int>(seconds * kRate);
  SineRun r;
  for (int i = 0; i < total; ++i) {
    const double v = trafo::transformer_step(s, peak_v * std::sin(2.0 * std::numbers::pi * freq * i / kRate)).v_out;
    if (i >= total - static_cast<int>(kRate) / 4) r.out_peak = std::max(r.out_peak, std::fabs(v));
  }
  r.failures = s.failures;
  return r;
}

TEST(TransformerModel, SineResponseMatchesTheMeasuredFigures) {
  struct Case {
    const char* name;
    double peak_v;
    double freq;
    double gain_db;
  };
  const Case cases[] = {
      {"1 kHz at 0.1 V peak", 0.1, 1000.0, -1.4},
      {"20 Hz at 20 V peak", 20.0, 20.0, -2.2},
  };
  const TransformerParams p = trafo::transformer_params(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = trafo::measure_transformer(p, kSourceR, c.peak_v / std::numbers::sqrt2, c.freq, kRate, 0.1);
    EXPECT_NEAR(m.gain_db, c.gain_db, 0.05);
    const SineRun r = run_sine(c.peak_v, c.freq, 0.5);
    EXPECT_EQ(r.failures, 0u);
    // The settled peak agrees with the fundamental's gain (distortion stays near 1 %).
    EXPECT_NEAR(20.0 * std::log10(r.out_peak / c.peak_v), c.gain_db, 0.1);
  }
  EXPECT_NEAR(run_sine(0.1, 1000.0, 0.5).out_peak, 0.085, 0.0005);
}

TEST(TransformerModel, SmallSignalFollowsTheLinearCircuit) {
  const TransformerParams p = trafo::transformer_params(true);
  for (double f : {20.0, 50.0, 100.0, 1000.0, 5000.0, 15000.0, 20000.0}) {
    SCOPED_TRACE(f);
    const auto m = trafo::measure_transformer(p, kSourceR, 0.01 / std::numbers::sqrt2, f, kRate, 0.1);
    const double f_used = kRate / std::round(kRate / f);
    EXPECT_NEAR(m.gain_db, linear_gain_db(p, f_used, kRate), 0.02);
    EXPECT_LT(m.thd_percent, 0.1);
  }
}

TEST(TransformerModel, CoreSaturatesAtLowFrequencyAndHighLevel) {
  struct Case {
    double peak_v;
    double min_gain_db;
    double max_gain_db;
    double min_thd;
    double max_thd;
  };
  // 20 Hz: hysteresis alone keeps the distortion near 1 % up to 20 V peak; past that the
  // flux reaches saturation, distortion climbs and by 40 V the gain collapses.
  const Case cases[] = {
      {1.0, -2.6, -2.3, 0.0, 1.5},   {10.0, -2.4, -2.1, 0.0, 1.5},   {20.0, -2.3, -2.1, 0.5, 1.5},
      {24.0, -2.6, -2.2, 3.0, 10.0}, {40.0, -7.0, -4.0, 20.0, 80.0},
  };
  const TransformerParams p = trafo::transformer_params(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peak_v);
    const auto m = trafo::measure_transformer(p, kSourceR, c.peak_v / std::numbers::sqrt2, 20.0, kRate, 0.1);
    EXPECT_GT(m.gain_db, c.min_gain_db);
    EXPECT_LT(m.gain_db, c.max_gain_db);
    EXPECT_GT(m.thd_percent, c.min_thd);
    EXPECT_LT(m.thd_percent, c.max_thd);
  }
}

TEST(TransformerModel, ResidualDerivativeMatchesFiniteDifferences) {
  TransformerState s = trafo::transformer_state(trafo::transformer_params(true), 1.0 / kRate, kSourceR);
  for (int i = 0; i < 200; ++i) trafo::transformer_step(s, 5.0 * std::sin(i * 0.05));
  const trafo::StepConstants k = trafo::step_constants(s, 0.3);
  // Trial fields in each branch of the Langevin forms (x = H/a): series, tanh, saturated
  // tanh and asymptote, on both sides of the last H.
  for (double h : {s.h + 1e-4, s.h - 1e-4, 5.0, -5.0, 20.0, -22.0, 40.0}) {
    SCOPED_TRACE(h);
    const double step = 1e-6 * std::max(1.0, std::fabs(h));
    const double fd = (trafo::transformer_residual(s, h + step, k).f - trafo::transformer_residual(s, h - step, k).f) /
                      (2.0 * step);
    const double df = trafo::transformer_residual(s, h, k).df;
    EXPECT_NEAR(df, fd, 1e-4 * std::fabs(fd));
    EXPECT_LT(df, 0.0);
  }
}

TEST(TransformerModel, ZeroInputFromFreshStateBisectsOnceThenTakesOnePass) {
  TransformerState s = trafo::transformer_state(trafo::transformer_params(true), 1.0 / kRate, kSourceR);
  const auto first = trafo::transformer_step(s, 0.0);
  EXPECT_GE(s.iterations, 35u);
  EXPECT_LE(s.iterations, 45u);
  EXPECT_LT(std::fabs(s.h), 1e-10);
  EXPECT_GT(std::fabs(first.v_out), 1e-10);
  EXPECT_LT(std::fabs(first.v_out), 1e-8);
  for (int i = 0; i < 5; ++i) {
    const auto before = s.iterations;
    trafo::transformer_step(s, 0.0);
    EXPECT_EQ(s.iterations - before, 1u);
  }
  EXPECT_EQ(s.failures, 0u);
}

TEST(TransformerModel, NonConvergingSampleIsCountedAndProcessingGoesOn) {
  TransformerState s = trafo::transformer_state(trafo::transformer_params(true), 1.0 / kRate, kSourceR);
  // A source that is not a number never converges: the sample ends after 80 passes.
  trafo::transformer_step(s, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(s.failures, 1u);
  EXPECT_EQ(s.iterations, trafo::kMaxNewtonPasses);
  // The state keeps the last candidate and the following samples converge again.
  EXPECT_TRUE(std::isfinite(s.h));
  for (int i = 0; i < 100; ++i) trafo::transformer_step(s, 0.1 * std::sin(i * 0.1));
  EXPECT_EQ(s.failures, 1u);
  EXPECT_TRUE(std::isfinite(s.v_out));
}

TEST(TransformerModel, StepDoesNotAllocate) {
  TransformerState s = trafo::transformer_state(trafo::transformer_params(true), 1.0 / kRate, kSourceR);
  testsupport::AllocCounter counter;
  for (int i = 0; i < 4800; ++i) trafo::transformer_step(s, 10.0 * std::sin(i * 0.01));
  EXPECT_EQ(counter.count(), 0u);
}

}  // namespace
