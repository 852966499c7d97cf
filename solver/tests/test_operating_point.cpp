// Operating points: the source-stepping schedule over a scripted attempt, its failure text,
// small nonlinear circuits against independent references, and the two retry variants.
#include "solver/src/mna/operating_point.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "nr_circuits.h"
#include "solver/src/mna/newton.h"
#include "solver/src/mna/nr_workspace.h"

using namespace solver;
using namespace mna_test;

namespace {

// Convergence is declared on a raw step below 1e-7; with the damping below 1 the last applied
// step leaves up to that much behind, so solutions are compared to within it.
constexpr double kTol = 1e-7;

// A scripted Newton attempt: records every call and answers from a rule.
struct Attempt {
  double lambda;
  std::size_t max_iter;
  std::vector<double> start;
};

struct Script {
  // Answer of the k-th call; a converged call writes lambda into every entry of x.
  using Rule = std::function<NewtonResult(std::size_t k, double lambda)>;
  explicit Script(Rule r) : rule(std::move(r)) {}

  Rule rule;
  std::vector<Attempt> calls;

  OperatingPointAttempt attempt() {
    return [this](std::span<double> x, double lambda, std::size_t max_iter) {
      calls.push_back({lambda, max_iter, std::vector<double>(x.begin(), x.end())});
      NewtonResult r = rule(calls.size() - 1, lambda);
      if (r.converged()) std::fill(x.begin(), x.end(), lambda);
      return r;
    };
  }
};

std::vector<double> lambdas(const Script& s) {
  std::vector<double> out;
  for (const auto& c : s.calls) out.push_back(c.lambda);
  return out;
}

void expect_doubles(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i], want[i]) << "entry " << i;
}

}  // namespace

TEST(SourceStepping, FullSourcesConvergingNeverStep) {
  Script s([](std::size_t, double) { return NewtonResult{true}; });
  const std::vector<double> guess{0.5, -0.5};
  auto r = dc_solve_source_stepping_with(2, std::span<const double>(guess), s.attempt());
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(s.calls.size(), 1u);
  EXPECT_EQ(s.calls[0].lambda, 1.0);
  EXPECT_EQ(s.calls[0].max_iter, 300u);
  EXPECT_EQ(s.calls[0].start, guess);
}

TEST(SourceStepping, ScheduleWhenEveryStepConverges) {
  Script s([](std::size_t k, double) { return NewtonResult{k > 0}; });
  const std::vector<double> guess{7.0, 7.0, 7.0};
  auto r = dc_solve_source_stepping_with(3, std::span<const double>(guess), s.attempt());
  ASSERT_TRUE(r.ok()) << r.error();
  expect_doubles(lambdas(s), {1.0, 0.1, 0.25, 0.475, 0.725, 0.975, 1.0});
  EXPECT_EQ(s.calls[0].max_iter, 300u);
  for (std::size_t k = 1; k < s.calls.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(s.calls[k].max_iter, 200u);
    // Each step starts from the last converged point (zeros at first), never from the guess.
    const double prev = k == 1 ? 0.0 : s.calls[k - 1].lambda;
    EXPECT_EQ(s.calls[k].start, std::vector<double>(3, prev));
  }
  EXPECT_EQ(*r, std::vector<double>(3, 1.0));
}

TEST(SourceStepping, GivesUpWithTheLastConvergedFactor) {
  struct Case {
    const char* name;
    std::size_t converging_steps;  // stepping attempts that converge before all others fail
    std::size_t calls;
    std::string text;
  };
  const Case cases[] = {
      // Steps 0.1, 0.05, ... 0.1/512 from zero, then the step is below 1e-4; after a success the
      // step has grown (0.225, 0.25) and takes twelve halvings.
      {"nothing converges", 0, 11, "source stepping zlyhal pri λ=0"},
      {"two steps converge", 2, 15, "source stepping zlyhal pri λ=0.25"},
      {"three steps converge", 3, 16, "source stepping zlyhal pri λ=0.47500000000000003"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script s([&](std::size_t k, double) { return NewtonResult{k >= 1 && k <= c.converging_steps}; });
    auto r = dc_solve_source_stepping_with(1, std::nullopt, s.attempt());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.text);
    EXPECT_EQ(s.calls.size(), c.calls);
  }
  Script s([](std::size_t, double) { return NewtonResult{false}; });
  (void)dc_solve_source_stepping_with(1, std::nullopt, s.attempt());
  std::vector<double> want{1.0};
  for (int k = 0; k < 10; ++k) want.push_back(0.1 / std::pow(2.0, k));
  expect_doubles(lambdas(s), want);
}

TEST(SourceStepping, AnAttemptErrorEndsEverythingWithItsText) {
  for (std::size_t failing : {0u, 3u}) {
    SCOPED_TRACE(failing);
    Script s([&](std::size_t k, double) {
      return k == failing ? NewtonResult{SolverError::singular_matrix(4)} : NewtonResult{k > 0};
    });
    auto r = dc_solve_source_stepping_with(2, std::nullopt, s.attempt());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "singulárna matica v stĺpci 4");
    EXPECT_EQ(s.calls.size(), failing + 1);
  }
}

TEST(SourceStepping, RescuesACircuitFullSourcesCannotReach) {
  // 30 mA into 1 kOhm: with a 1 V clamp and the damping, 300 iterations from zero fall short
  // of 30 V, while steps of at most 7.5 V converge quickly.
  const MnaSystem sys = current_into_conductance(30e-3, 1e-3);
  std::vector<double> x{0.0};
  EXPECT_FALSE(newton_solve_fresh(sys, x, 1.0, 300).converged());
  auto r = dc_solve_source_stepping(sys, std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_NEAR((*r)[0], 30e-3 / (1e-3 + kGmin), kTol);
}

TEST(SourceStepping, SingularSystemReportsTheColumn) {
  // A negative conductance that cancels the floor leaves a zero pivot.
  const MnaSystem sys({R{.a = 1, .b = 0, .g = -kGmin}}, 1);
  auto r = dc_solve_source_stepping(sys, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "singulárna matica v stĺpci 0");
}

TEST(SourceStepping, ANanStepIsNeverAnOperatingPoint) {
  // A conductance that is not a number makes every step NaN: nothing converges.
  const MnaSystem sys({R{.a = 1, .b = 0, .g = std::nan("")}, Isrc{.a = 1, .b = 0, .i = 1e-3}}, 1);
  auto r = dc_solve_source_stepping(sys, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "source stepping zlyhal pri λ=0");
}

// Diode loads against a bisection of the node equation in long double:
//   vs/r - V (1/r + gmin) - I(V) = 0.
TEST(OperatingPoint, DiodeLoadsMatchTheNodeEquation) {
  struct Case {
    const char* name;
    double vs, r;
    Diode d;
  };
  const Case cases[] = {
      {"forward 5 V, 1 kOhm", 5.0, 1e3, Diode{.a = 1, .k = 0, .is_ = 1e-14, .n = 1.0}},
      {"forward 12 V, 100 Ohm, n 1.9", 12.0, 100.0, Diode{.a = 1, .k = 0, .is_ = 2.5e-9, .n = 1.9}},
      {"barely on, 0.5 V", 0.5, 1e4, Diode{.a = 1, .k = 0, .is_ = 1e-14, .n = 1.0}},
      {"reverse, no breakdown", -5.0, 1e3, Diode{.a = 1, .k = 0, .is_ = 1e-14, .n = 1.0}},
      {"reverse into a 5.1 V breakdown", -12.0, 1e3, Diode{.a = 1, .k = 0, .is_ = 1e-14, .n = 1.0, .vz = 5.1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long double nvt = static_cast<long double>(c.d.n) * kVt;
    const long double is = c.d.is_;
    auto current = [&](long double v) {
      long double i = is * (std::exp(v / nvt) - 1);
      if (c.d.vz) i -= is * (std::exp((-v - static_cast<long double>(*c.d.vz)) / nvt) - 1);
      return i;
    };
    const long double g = 1.0L / c.r + kGmin;
    const long double ref = bisect([&](long double v) { return c.vs / c.r - v * g - current(v); }, -std::fabs(c.vs) - 1,
                                   std::fabs(c.vs) + 1);
    auto r = dc_solve_source_stepping(source_and_load(c.vs, c.r, c.d), std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_NEAR((*r)[0], static_cast<double>(ref), kTol);
  }
}

TEST(OperatingPoint, DiodeWithSeriesResistanceMatchesItsCurrentEquation) {
  // Reference by bisection on the current I: V(I) = I rs + n Vt ln(1 + I/is), and
  // vs/r - V(I) (1/r + gmin) - I = 0.
  const double vs = 5.0, r = 1e3;
  const DiodeRs d{.a = 1, .k = 0, .is_ = 1e-12, .n = 1.5, .rs = 20.0};
  const long double nvt = 1.5L * kVt;
  auto v_of = [&](long double i) { return i * d.rs + nvt * std::log1p(i / d.is_); };
  const long double g = 1.0L / r + kGmin;
  const long double i_ref = bisect([&](long double i) { return vs / r - v_of(i) * g - i; }, -d.is_ * 0.999999L, vs / r);
  auto x = dc_solve_source_stepping(source_and_load(vs, r, d), std::nullopt);
  ASSERT_TRUE(x.ok()) << x.error();
  EXPECT_NEAR((*x)[0], static_cast<double>(v_of(i_ref)), kTol);
}

// Inverting stage: the node equation of the inverting input gives Vm(Vo); the output row
//   gout (Vo - vmax tanh(-gain Vm / vmax)) + (Vo - Vm)/rf + gmin Vo
// rises with Vo and is bisected. In the linear range the result is also near -rf/r1 vin.
TEST(OperatingPoint, InvertingOpAmpStage) {
  struct Case {
    const char* name;
    OpAmpStage s;
    bool linear;
  };
  const Case cases[] = {
      {"gain -10, 0.1 V in", {.vin = 0.1, .r1 = 1e3, .rf = 1e4}, true},
      {"gain -10, -0.5 V in", {.vin = -0.5, .r1 = 1e3, .rf = 1e4}, true},
      {"gain -4.7, 1 V in", {.vin = 1.0, .r1 = 1e4, .rf = 4.7e4}, true},
      {"driven into the rail", {.vin = 2.0, .r1 = 1e3, .rf = 1e4}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OpAmpStage& s = c.s;
    const long double gm_node = 1.0L / s.r1 + 1.0L / s.rf + kGmin;
    auto vm_of = [&](long double vo) { return (s.vin / s.r1 + vo / s.rf) / gm_node; };
    auto out_row = [&](long double vo) {
      const long double vm = vm_of(vo);
      return s.gout * (vo - s.vmax * std::tanh(-s.gain * vm / s.vmax)) + (vo - vm) / s.rf + kGmin * vo;
    };
    const long double vo_ref = bisect([&](long double vo) { return -out_row(vo); }, -100, 100);
    auto r = dc_solve_source_stepping(inverting_stage(s), std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_NEAR((*r)[1], static_cast<double>(vo_ref), kTol);
    EXPECT_NEAR((*r)[0], static_cast<double>(vm_of(vo_ref)), kTol);
    if (c.linear) {
      EXPECT_NEAR((*r)[1], -s.rf / s.r1 * s.vin, 1e-3 * std::fabs(s.rf / s.r1 * s.vin));
    } else {
      EXPECT_LT((*r)[1], -0.98 * s.vmax);
      EXPECT_GT((*r)[1], -s.vmax);
    }
  }
}

// Bias point in the forward-active region. With the collector junction reversed by volts its
// exponential is below 1e-50 and is taken as 0: then Ic = is Ebe + is/br and
// Ib = is/bf (Ebe - 1) - is/br depend on vbe alone, the emitter node gives Ve, the base node
// equation is bisected in vbe, and the collector node gives Vc.
TEST(OperatingPoint, BjtBiasPoint) {
  struct Case {
    const char* name;
    BiasStage s;
  };
  const Case cases[] = {
      {"NPN, 12 V, 47k/10k, 4k7/1k", {.vcc = 12.0, .r1 = 47e3, .r2 = 10e3, .rc = 4.7e3, .re = 1e3}},
      {"NPN, 24 V, 100k/22k, 10k/2k2, beta 80",
       {.vcc = 24.0, .r1 = 100e3, .r2 = 22e3, .rc = 10e3, .re = 2.2e3, .is_ = 5e-15, .bf = 80.0}},
      {"PNP mirror, -12 V", {.vcc = -12.0, .r1 = 47e3, .r2 = 10e3, .rc = 4.7e3, .re = 1e3, .npn = false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BiasStage& s = c.s;
    const long double pol = s.npn ? 1 : -1;
    const long double vcc = pol * s.vcc;  // the NPN-equivalent supply
    const long double is = s.is_;
    auto ebe = [&](long double vbe) { return std::exp(vbe / static_cast<long double>(kVt)); };
    auto ic = [&](long double vbe) { return is * ebe(vbe) + is / s.br; };
    auto ib = [&](long double vbe) { return is / s.bf * (ebe(vbe) - 1) - is / s.br; };
    auto ve = [&](long double vbe) { return (ic(vbe) + ib(vbe)) / (1.0L / s.re + kGmin); };
    auto base_row = [&](long double vbe) {
      const long double vb = ve(vbe) + vbe;
      return (vb - vcc) / s.r1 + vb * (1.0L / s.r2 + kGmin) + ib(vbe);
    };
    const long double vbe = bisect([&](long double v) { return -base_row(v); }, 0, 1);
    const long double vb = ve(vbe) + vbe;
    const long double vc = (vcc / s.rc - ic(vbe)) / (1.0L / s.rc + kGmin);
    ASSERT_LT(vb - vc, -0.5L) << "the reference assumes a reversed collector junction";

    auto r = dc_solve_source_stepping(bias_stage(s), std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_NEAR((*r)[0], static_cast<double>(pol * vb), kTol);
    EXPECT_NEAR((*r)[1], static_cast<double>(pol * ve(vbe)), kTol);
    EXPECT_NEAR((*r)[2], static_cast<double>(pol * vc), kTol);
  }
}

TEST(NewtonSolveWithRetry, SecondAttemptStartsFromTheSavedPoint) {
  // One iteration cannot converge (the second finds the zero step), so the first attempt
  // fails after moving x onto the solution. The second attempt must start again from the
  // caller's x: it matches a fresh 0.08-clamped solve from there, iteration for iteration.
  const MnaSystem sys = current_into_conductance(1e-3, 1e-3);  // about 1 V
  const std::vector<double> start{-0.3};

  NrWorkspace fresh = NrWorkspace::create(1);
  std::vector<double> x_ref = start;
  ASSERT_TRUE(newton_solve(sys, x_ref, 1.0, 800, 0.08, fresh).converged());

  NrWorkspace ws = NrWorkspace::create(1);
  std::vector<double> x = start;
  EXPECT_EQ(newton_solve_with_retry(sys, x, 1, ws), std::nullopt);
  EXPECT_EQ(ws.iterations, 1 + fresh.iterations);
  EXPECT_EQ(x, x_ref);
}

TEST(NewtonSolveWithRetry, OutcomesOfBothAttempts) {
  struct Case {
    const char* name;
    MnaSystem sys;
    std::size_t max_iter;
    std::optional<SolverError> want;
  };
  const Case cases[] = {
      {"first attempt converges", divider(), 10, std::nullopt},
      {"both run out", current_into_conductance(1.0, 1e-3), 5, SolverError::not_converged()},
      {"singular", MnaSystem({R{.a = 1, .b = 0, .g = -kGmin}}, 1), 5, SolverError::singular_matrix(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NrWorkspace ws = NrWorkspace::create(c.sys.n);
    std::vector<double> x(c.sys.n, 0.0);
    EXPECT_EQ(newton_solve_with_retry(c.sys, x, c.max_iter, ws), c.want);
  }
}

TEST(DcSolve, RetriesFromTheGuessAndReportsTexts) {
  // A 5 V point from a guess of 4 V: one 1 V iteration is too few, the 0.08 V attempt from
  // the guess again gets there.
  const MnaSystem five = current_into_conductance(5e-3, 1e-3);
  auto ok = dc_solve(five, std::vector<double>{4.0}, 1);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_NEAR((*ok)[0], 5e-3 / (1e-3 + kGmin), kTol);

  auto never = dc_solve(current_into_conductance(1.0, 1e-3), std::vector<double>{0.0}, 5);
  ASSERT_FALSE(never.ok());
  EXPECT_EQ(never.error(), "NR nekonvergovala");

  auto singular = dc_solve(MnaSystem({R{.a = 1, .b = 0, .g = -kGmin}}, 1), std::vector<double>{0.0}, 5);
  ASSERT_FALSE(singular.ok());
  EXPECT_EQ(singular.error(), "singulárna matica v stĺpci 0");
}
