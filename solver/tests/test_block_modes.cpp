// The two optional modes of the block Newton: reuse of an earlier factorisation while the
// nonlinear devices barely move, and assembly from the precomputed constant part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "solver/src/rt_blocks/block.h"
#include "solver/tests/block_fixtures.h"
#include "solver/tests/block_step_allocations.h"

namespace {

using namespace solver;
using namespace block_fixture;

double sine(double amp, double hz, int k) { return amp * std::sin(2.0 * std::numbers::pi * hz * k * kDt); }

double input(int k, double amp, double square) { return sine(amp, 2000.0, k) + ((k / 40) % 2 ? square : 0.0); }

double max_diff(const std::vector<double>& a, const std::vector<double>& b) {
  double m = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
  return m;
}

// Runs `mode` and a plain copy of the same block side by side; the largest difference of x.
double run_against_plain(Block& mode, Block& plain, int samples, double amp, double square) {
  double worst = 0.0;
  for (int k = 1; k <= samples; ++k) {
    const double u = input(k, amp, square);
    const StepResult a = drive(mode, u);
    const StepResult b = drive(plain, u);
    EXPECT_TRUE(a.ok && b.ok) << k;
    worst = std::max(worst, max_diff(mode.x, plain.x));
  }
  return worst;
}

// A linear block calls the block Newton once per sample: it factors on the first call and then
// after every max_jacobian_reuses reuses, and the reused factorisation is exact.
TEST(BlockReuse, LinearBlockReusesUpToTheLimit) {
  struct Case {
    const char* name;
    std::uint32_t max_reuses;
    std::uint64_t reuses;  // over 30 samples
    std::uint32_t run;     // reuse_run after them
  };
  const Case cases[] = {
      {"default limit 8: factors at calls 1, 10, 19, 28", 8, 26, 2},
      {"limit 3: factors every fourth call", 3, 22, 1},
      {"limit 0: never reuses", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Block b = build(rc_ladder(3), false);
    Block plain = b;
    b.reuse_on = true;
    b.max_jacobian_reuses = c.max_reuses;
    EXPECT_LE(run_against_plain(b, plain, 30, 1.0, 0.5), 1e-12);
    EXPECT_EQ(b.reuses, c.reuses);
    EXPECT_EQ(b.reuse_run, c.run);
    EXPECT_TRUE(b.factorization_valid);
    EXPECT_EQ(b.x_factored.size(), b.size());
    EXPECT_EQ(plain.reuses, 0u);
  }
}

// Which terminal-voltage changes allow a reuse, device kind by kind: factor at `at`, move to
// `to`, and see whether the next step reused the factorisation.
TEST(BlockReuse, ReuseTestPerDeviceKind) {
  struct Case {
    const char* name;
    std::size_t n;
    Device dev;
    std::vector<double> at, to;
    bool reused;
  };
  const Diode d{.a = 1, .k = 0, .is_ = 2.52e-9, .n = 1.752};
  const Bjt npn{.c = 1, .b = 2, .e = 0, .is_ = 1e-14, .nf = 1.0, .bf = 100.0, .br = 1.0, .npn = true};
  const Bjt pnp{.c = 1, .b = 2, .e = 0, .is_ = 1e-14, .nf = 1.0, .bf = 100.0, .br = 1.0, .npn = false};
  const Njfet j{.d = 1, .g = 2, .s = 0, .beta = 1e-3, .vp = -2.0, .lambda = 0.01, .ns = 0.01};
  const OpAmp2 op = slow_opamp(1, 2, 3, 0);
  const Case cases[] = {
      {"diode on, moved 0.9 mV", 1, d, {0.5}, {0.5009}, true},
      {"diode on, moved 1.1 mV", 1, d, {0.5}, {0.5011}, false},
      {"diode below 0.3 V at both points, moved 50 mV", 1, d, {0.2}, {0.25}, true},
      {"diode crossing 0.3 V", 1, d, {0.29}, {0.31}, false},
      {"NPN, base-emitter moved 0.5 mV, base-collector off", 2, npn, {5.0, 0.6}, {5.0, 0.6005}, true},
      {"NPN, base-emitter moved 2 mV", 2, npn, {5.0, 0.6}, {5.0, 0.602}, false},
      {"NPN, both junctions off, moved 50 mV", 2, npn, {5.0, 0.1}, {5.0, 0.15}, true},
      {"PNP, junctions off by polarity", 2, pnp, {-5.0, -0.1}, {-5.0, -0.15}, true},
      {"PNP, base-emitter on, moved 2 mV", 2, pnp, {-5.0, -0.6}, {-5.0, -0.602}, false},
      {"JFET, vgs 0.5 mV and vds 40 mV", 2, j, {5.0, -0.5}, {5.04, -0.4995}, true},
      {"JFET, vds 60 mV", 2, j, {5.0, -0.5}, {5.06, -0.5}, false},
      {"OpAmp2, input moved 0.5 mV", 3, op, {0.0, 0.0, 0.0}, {0.0005, 0.0, 1.0}, true},
      {"OpAmp2, input moved 2 mV", 3, op, {0.0, 0.0, 0.0}, {0.002, 0.0, 0.0}, false},
      {"NlCap never", 1, NlCap{.a = 1, .b = 0, .c0 = 1e-9, .q_sat = 1e-9, .k = 1e5}, {0.1}, {0.1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Device> devs;
    for (std::size_t k = 1; k <= c.n; ++k) devs.push_back(R{.a = k, .b = 0, .g = 1.0});
    devs.push_back(c.dev);
    auto built = Block::build(c.n, devs, {}, {}, c.at, 1e-5, 0.5, false, false);
    ASSERT_TRUE(built.ok()) << built.error();
    Block b = std::move(built).take();
    b.reuse_on = true;
    ASSERT_TRUE(b.newton(false));
    ASSERT_TRUE(b.factorization_valid);
    EXPECT_EQ(b.x_factored, c.at);
    b.x = c.to;
    ASSERT_TRUE(b.newton(false));
    EXPECT_EQ(b.reuses, c.reused ? 1u : 0u);
    EXPECT_EQ(b.reuse_run, c.reused ? 1u : 0u);
    EXPECT_EQ(b.x_factored, c.reused ? c.at : c.to);
  }
}

// A failed factorisation leaves nothing to reuse: the next step factors afresh.
TEST(BlockReuse, FailedFactorisationIsNotReused) {
  auto built = Block::build(1, {R{.a = 1, .g = 1.0}, Diode{.a = 1, .is_ = 2.52e-9, .n = 1.752}}, {}, {}, {0.1}, 1e-5,
                            0.5, false, false);
  ASSERT_TRUE(built.ok());
  Block b = std::move(built).take();
  b.reuse_on = true;
  ASSERT_TRUE(b.newton(false));
  ASSERT_TRUE(b.factorization_valid);
  ASSERT_TRUE(b.newton(false));
  EXPECT_EQ(b.reuses, 1u);
  // The conductance cancels the floor and the diode's: a zero pivot.
  R& r = *b.system.devices[0].get_if<R>();
  b.x = {-1.0};
  r.g = -1e-9;
  b.reuse_run = b.max_jacobian_reuses;  // force a fresh factorisation
  EXPECT_FALSE(b.newton(false));
  EXPECT_FALSE(b.factorization_valid);
  r.g = 1.0;
  b.reuse_run = 0;
  ASSERT_TRUE(b.newton(false));
  EXPECT_EQ(b.reuses, 1u);
  EXPECT_TRUE(b.factorization_valid);
  EXPECT_EQ(b.x_factored, b.x);
}

// Nonlinear blocks: a reused step is a chord step, so the single step is accepted on a slightly
// different iterate. Either path accepts a single step only within junction_tol (2 mV) of its
// linearisation point, which bounds how far the two may drift apart.
TEST(BlockReuse, NonlinearBlocksFollowThePlainPath) {
  struct Case {
    const char* name;
    Network w;
    double amp, square;
    bool reused;  // whether the terminal voltages ever stay within the reuse tolerance
  };
  const Case cases[] = {
      {"clipper, diodes below 0.3 V", diode_clipper(), 0.25, 0.0, true},
      {"clipper, clipping", diode_clipper(), 2.0, 3.0, true},
      {"op-amp stage, linear range", inverting_stage(), 0.2, 0.0, true},
      // The input moves by more than 1 mV per sample while slewing: nothing is reused.
      {"op-amp stage slewing and railing", inverting_stage(), 2.0, 0.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Block b = build(c.w, false);
    Block plain = b;
    b.reuse_on = true;
    const double worst = run_against_plain(b, plain, 300, c.amp, c.square);
    EXPECT_LT(worst, b.junction_tol);
    EXPECT_EQ(b.reuses > 0, c.reused);
    EXPECT_EQ(b.failures, 0u);
    std::printf("%s: largest difference %.3g V, reuses %llu of %llu iterations\n", c.name, worst,
                static_cast<unsigned long long>(b.reuses), static_cast<unsigned long long>(b.workspace.iterations));
  }
}

TEST(BlockLinearPart, AssemblyFromTheConstantPartEqualsThePlainAssembly) {
  struct Case {
    const char* name;
    Network w;
    double amp, square;
    std::uint64_t iter_limit;
  };
  const Case cases[] = {
      {"RC ladder", rc_ladder(3), 1.0, 0.5, 20},
      {"clipper", diode_clipper(), 2.0, 3.0, 20},
      {"clipper, every level", diode_clipper(), 5.0, 10.0, 1},
      {"op-amp stage", inverting_stage(), 2.0, 0.0, 20},
      {"clamped ladder", clamped_ladder(3), 3.0, 2.0, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Block b = build(c.w, false);
    b.newton_iter_limit = c.iter_limit;
    Block plain = b;
    b.linear_part_on = true;
    const double worst = run_against_plain(b, plain, 300, c.amp, c.square);
    EXPECT_TRUE(b.linear_part_on);
    EXPECT_TRUE(b.linear_part_ready);
    EXPECT_LE(worst, 1e-12);
    EXPECT_EQ(b.single_step_accepts, plain.single_step_accepts);
    EXPECT_EQ(b.retries, plain.retries);
    std::printf("%s: largest difference %.3g V\n", c.name, worst);
  }
}

// With the companions at a sub-step factor the constant part (made at the full step) does not
// apply: the step is assembled as usual.
TEST(BlockLinearPart, SubstepFactorFallsBackToTheFullAssembly) {
  Block b = build(diode_clipper(), false, 1.0);
  Block plain = b;
  b.linear_part_on = true;
  for (std::size_t k : {1, 2, 8}) {
    SCOPED_TRACE(k);
    b.set_substep_factor(k);
    plain.set_substep_factor(k);
    ASSERT_TRUE(b.newton(false));
    ASSERT_TRUE(plain.newton(false));
    EXPECT_LE(max_diff(b.workspace.scratch, plain.workspace.scratch), 1e-15);
  }
  EXPECT_TRUE(b.linear_part_ready);
}

TEST(BlockModes, StepAllocatesNothing) {
  struct Case {
    const char* name;
    Network w;
    bool reuse, linear_part;
    double amp;
    std::uint64_t iter_limit;
  };
  const Case cases[] = {
      {"RC ladder, reuse", rc_ladder(3), true, false, 1.0, 20},
      {"clipper, reuse", diode_clipper(), true, false, 20.0, 20},
      {"clipper, reuse, every level", diode_clipper(), true, false, 20.0, 1},
      {"op-amp, reuse", inverting_stage(), true, false, 0.2, 20},
      {"RC ladder, constant part", rc_ladder(3), false, true, 1.0, 20},
      {"clipper, constant part", diode_clipper(), false, true, 20.0, 20},
      {"op-amp, constant part and reuse", inverting_stage(), true, true, 0.2, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Block b = build(c.w, false);
    b.reuse_on = c.reuse;
    b.linear_part_on = c.linear_part;
    b.noise_amplitude = 1.0;
    b.newton_iter_limit = c.iter_limit;
    EXPECT_EQ(step_allocations(b, c.amp, 300), 0u);
    if (c.reuse) {
      EXPECT_GT(b.reuses, 0u);
    }
  }
}

}  // namespace
