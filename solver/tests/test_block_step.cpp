// Hand-built blocks stepped at 96 kHz outside any engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "solver/src/mna/assembly.h"
#include "solver/src/mna/dense_lu.h"
#include "solver/src/rt_blocks/block.h"
#include "solver/tests/block_fixtures.h"
#include "testsupport/alloc_counter.h"

namespace {

using namespace solver;
using namespace block_fixture;

constexpr double kInf = std::numeric_limits<double>::infinity();

double sine(double amp, double hz, int k) { return amp * std::sin(2.0 * std::numbers::pi * hz * k * kDt); }

// The residual of the sample's own equations at the block's solution: the drives at this
// sample's inputs, the companions at the histories the sample started from.
double sample_residual(const Block& before, const Block& after) {
  Block probe = before;
  for (std::size_t i = 0; i < probe.input_sources.size(); ++i) {
    probe.system.devices[probe.input_sources[i].device].get_if<Isrc>()->i = after.input_now[i] *
                                                                            probe.input_sources[i].scale;
  }
  for (const ReactiveItem& item : probe.reactive) probe.system.devices[item.device].get_if<Isrc>()->i = item.h;
  const std::vector<double> f = residual_at(probe.system, after.x);
  double m = 0.0;
  for (double v : f) m = std::max(m, std::fabs(v));
  return m;
}

// The theta method for C v' = B u - G v in closed form:
//   (C/dt + theta G) v[k+1] = (C/dt - (1 - theta) G) v[k] + B (theta u[k+1] + (1 - theta) u[k]),
// the trapezoidal rule at theta 1/2, backward Euler at 1. G holds the drive conductance and the
// 1 nS floor of every node, exactly as the block sees them.
std::vector<std::vector<double>> ladder_reference(std::size_t sections, const std::vector<double>& u, double theta) {
  const std::size_t n = sections + 1;
  std::vector<double> g(n * n, 0.0), c(n, 0.0);
  const auto add = [&](std::size_t a, std::size_t b, double y) {
    g[a * n + a] += y;
    if (b < n) {
      g[b * n + b] += y;
      g[a * n + b] -= y;
      g[b * n + a] -= y;
    }
  };
  for (std::size_t k = 0; k < n; ++k) g[k * n + k] += 1e-9;
  add(0, n, kDriveG);
  for (std::size_t k = 0; k < sections; ++k) {
    add(k, k + 1, 1e-3);
    c[k + 1] = 10e-9;
  }
  std::vector<std::vector<double>> out;
  std::vector<double> v(n, 0.0);
  for (std::size_t k = 1; k < u.size(); ++k) {
    std::vector<double> a(n * n), rhs(n, 0.0);
    for (std::size_t r = 0; r < n; ++r) {
      for (std::size_t col = 0; col < n; ++col) {
        const double cd = (r == col) ? c[r] / kDt : 0.0;
        a[r * n + col] = cd + theta * g[r * n + col];
        rhs[r] += (cd - (1.0 - theta) * g[r * n + col]) * v[col];
      }
    }
    rhs[0] += kDriveG * (theta * u[k] + (1.0 - theta) * u[k - 1]);
    EXPECT_FALSE(lu_solve_dense(a, rhs, n).has_value());
    v = rhs;
    out.push_back(v);
  }
  return out;
}

TEST(BlockStep, RcLadderFollowsTheThetaMethodClosedForm) {
  struct Case {
    const char* name;
    std::size_t sections;
    bool sw_topology;  // fast path (factors kept) or a solve per sample
    bool sine_input;
    double theta;
  };
  const Case cases[] = {
      {"one section, step, fast path", 1, true, false, 0.5},
      {"three sections, step, fast path", 3, true, false, 0.5},
      {"three sections, sine, fast path", 3, true, true, 0.5},
      {"three sections, sine, assembled", 3, false, true, 0.5},
      {"three sections, sine, backward Euler", 3, true, true, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Block b = build(rc_ladder(c.sections), c.sw_topology, 0.0, kDt, 128, 32, std::nullopt, c.theta);
    ASSERT_TRUE(b.linear);
    ASSERT_EQ(b.fast_path, c.sw_topology);
    std::vector<double> u(301, 0.0);
    for (int k = 1; k <= 300; ++k) u[k] = c.sine_input ? sine(1.0, 3000.0, k) : 1.0;
    const std::vector<std::vector<double>> ref = ladder_reference(c.sections, u, c.theta);
    double worst = 0.0;
    for (int k = 1; k <= 300; ++k) {
      const StepResult r = drive(b, u[k]);
      ASSERT_TRUE(r.ok);
      EXPECT_EQ(r.used, 0u);
      for (std::size_t i = 0; i < b.x.size(); ++i) worst = std::max(worst, std::fabs(b.x[i] - ref[k - 1][i]));
    }
    EXPECT_LT(worst, 1e-12);
    EXPECT_EQ(b.single_step_accepts, 0u);
    EXPECT_EQ(b.workspace.evals, 0u);
    if (c.sw_topology) {
      // Factored on the first sample, solved from the stored factors afterwards.
      EXPECT_EQ(b.refactorizations, 1u);
      EXPECT_EQ(b.fast_solves, 299u);
    }
    // The last output has moved: the test is not comparing two resting states.
    EXPECT_GT(std::fabs(b.x.back()), 0.1);
  }
}

// Scalar-free reference of the clipper's trapezoidal discretisation: Newton on the two node
// equations to machine precision.
struct ClipperReference {
  double v1 = 0.0, v2 = 0.0, h = 0.0;
  double step(double u) {
    const double g = 10e-9 / (kDt * 0.5), is = 2.52e-9, nvt = 1.752 * 0.02585;
    for (int it = 0; it < 100; ++it) {
      const double e = std::exp(v2 / nvt), e2 = std::exp(-v2 / nvt);
      const double f1 = kDriveG * v1 + 1e-3 * (v1 - v2) + 1e-9 * v1 - kDriveG * u;
      const double f2 = 1e-3 * (v2 - v1) + 1e-9 * v2 + is * (e - 1) - is * (e2 - 1) + g * v2 - h;
      const double j11 = kDriveG + 1e-3 + 1e-9, j12 = -1e-3, j21 = -1e-3;
      const double j22 = 1e-3 + 1e-9 + is / nvt * (e + e2) + g;
      const double det = j11 * j22 - j12 * j21;
      const double d1 = -(f1 * j22 - j12 * f2) / det, d2 = -(j11 * f2 - j21 * f1) / det;
      v1 += d1;
      v2 += std::clamp(d2, -0.1, 0.1);
      if (std::fabs(d1) + std::fabs(d2) < 1e-15) break;
    }
    h = 2.0 * g * v2 - h;
    return v2;
  }
};

TEST(BlockStep, DiodeClipperClipsAndSolvesEverySample) {
  Block b = build(diode_clipper(), false);
  ClipperReference ref;
  double worst = 0.0, worst_res = 0.0, top = -kInf, bottom = kInf;
  for (int k = 1; k <= 192; ++k) {
    const Block before = b;
    const double u = sine(5.0, 1000.0, k);
    const StepResult r = drive(b, u);
    ASSERT_TRUE(r.ok);
    worst_res = std::max(worst_res, sample_residual(before, b));
    worst = std::max(worst, std::fabs(b.x[1] - ref.step(u)));
    top = std::max(top, b.x[1]);
    bottom = std::min(bottom, b.x[1]);
  }
  EXPECT_LT(worst, 2e-4);
  EXPECT_LT(worst_res, 1e-5);  // A, against currents of ~5 mA; node 1 sits on 100 S
  EXPECT_GT(top, 0.6);
  EXPECT_LT(top, 0.8);
  EXPECT_NEAR(bottom, -top, 0.01);
  // Most samples end with the single predicted step; the knees need more.
  EXPECT_GT(b.single_step_accepts, 96u);
  EXPECT_LT(b.single_step_accepts, 192u);
  EXPECT_EQ(b.failures, 0u);
}

TEST(BlockStep, OpAmpInvertingStageSlewsAndRails) {
  struct Case {
    const char* name;
    double u;
    double settle_lo, settle_hi;  // output after 60 samples
    bool railed;
  };
  const Case cases[] = {
      {"1 V step: slews to -10 V", 1.0, -10.01, -9.99, false},
      {"3 V step: rails near -13 V", 3.0, -13.0, -12.5, true},
      {"-3 V step: rails near +13 V", -3.0, 12.5, 13.0, true},
  };
  for (const bool sw : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (sw ? ", fast path" : ", full Newton"));
      Block b = build(inverting_stage(), sw);
      ASSERT_EQ(b.fast_path, sw);
      double max_slew = 0.0;
      double prev = b.x[2];
      for (int k = 1; k <= 60; ++k) {
        ASSERT_TRUE(drive(b, c.u).ok);
        max_slew = std::max(max_slew, std::fabs(b.x[2] - prev));
        prev = b.x[2];
      }
      // The internal node moves at most ilim / C per second, and does so on a large step.
      EXPECT_LE(max_slew, kSlew * kDt * (1.0 + 1e-9));
      EXPECT_GT(max_slew, 0.99 * kSlew * kDt);
      EXPECT_GE(b.x[3], c.settle_lo);
      EXPECT_LE(b.x[3], c.settle_hi);
      EXPECT_EQ(std::fabs(b.x[2]) > 13.0, c.railed);
      EXPECT_EQ(b.failures, 0u);
    }
  }
}

// Runs the same input through a fast-path block and a block without it; both must solve every
// sample's equations and agree.
void expect_fast_path_equals_full_newton(const Network& w, std::optional<std::vector<double>> guess,
                                         const std::vector<double>& u) {
  Block fast = build(w, true, 0.0, kDt, 128, 32, guess);
  Block full = build(w, false, 0.0, kDt, 128, 32, guess);
  ASSERT_TRUE(fast.fast_path);
  ASSERT_FALSE(full.fast_path);
  double worst = 0.0, worst_res = 0.0;
  for (std::size_t k = 0; k < u.size(); ++k) {
    const Block before = fast;
    ASSERT_TRUE(drive(fast, u[k]).ok);
    ASSERT_TRUE(drive(full, u[k]).ok);
    worst_res = std::max(worst_res, sample_residual(before, fast));
    for (std::size_t i = 0; i < fast.x.size(); ++i) worst = std::max(worst, std::fabs(fast.x[i] - full.x[i]));
  }
  EXPECT_LT(worst, 1e-4);
  EXPECT_LT(worst_res, 1e-9);
  EXPECT_GT(fast.fast_solves, u.size() / 2);
  EXPECT_GT(fast.cache_hits, 0u);
  EXPECT_EQ(full.fast_solves, 0u);
}

TEST(BlockStep, FastPathEqualsFullNewtonAcrossOpAmpRegions) {
  // 2 V at 2 kHz asks for +-20 V: the stage slews and the output rails every half period.
  std::vector<double> u;
  for (int k = 1; k <= 480; ++k) u.push_back(sine(2.0, 2000.0, k));
  expect_fast_path_equals_full_newton(inverting_stage(), std::nullopt, u);
}

// The fast path's solution as base + per_source · source values, against the stored factors
// applied to the right-hand side of the same sources, sample by sample across the regions and
// cache slots of a stage that slews and rails.
TEST(BlockStep, FastSolveEqualsTheStoredFactorsSolve) {
  Block b = build(inverting_stage(), true);
  ASSERT_TRUE(b.fast_path);
  std::size_t compared = 0;
  for (int k = 1; k <= 480; ++k) {
    ASSERT_TRUE(drive(b, sine(2.0, 2000.0, k)).ok);
    if (!b.factors_valid) continue;
    const std::uint64_t refactored = b.refactorizations;
    ASSERT_TRUE(b.newton(false));
    if (b.refactorizations != refactored) continue;  // solved by a new factorisation
    const std::size_t n = b.size();
    std::vector<double> f = b.const_rhs;
    for (std::size_t i : b.source_devices) {
      const Isrc* s = b.system.devices[i].get_if<Isrc>();
      ASSERT_NE(s, nullptr);
      if (s->a != 0) f[s->a - 1] -= s->i;
      if (s->b != 0) f[s->b - 1] += s->i;
    }
    for (double& v : f) v = -v;
    b.factors.apply(f);
    const FixedLu& lu = *b.workspace.lu;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t r = lu.row_order[i];
      const double want = f[lu.col_order[i]] - b.x[r];
      ASSERT_NEAR(b.workspace.scratch[r], want, 1e-12 * (1.0 + std::fabs(b.x[r])))
          << "sample " << k << ", unknown " << r;
    }
    ++compared;
  }
  EXPECT_GT(b.cache_hits, 0u);
  EXPECT_GT(compared, 400u);
}

// Regression: an op-amp railed at rest used to leave its block without the LU entries of its
// input stage and of its output's dependence on x; coming back into range the fast path then
// accepted a wrong "exact" solution.
TEST(BlockStep, OpAmpRailedAtRestComesBackIntoRange) {
  std::vector<double> u;
  for (int k = 1; k <= 300; ++k) u.push_back(k < 150 ? std::min(2.0, k * 0.05) : 2.0 - (k - 150) * 0.02);
  expect_fast_path_equals_full_newton(inverting_stage(2.0), railed_guess(), u);
}

}  // namespace
