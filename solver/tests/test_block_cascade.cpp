// The fallback cascade of the block step, the evaluation limit, and the topology cache.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "solver/src/rt_blocks/block.h"
#include "solver/src/rt_blocks/device_classes.h"
#include "solver/tests/block_fixtures.h"
#include "solver/tests/block_step_allocations.h"

namespace {

using namespace solver;
using namespace block_fixture;

constexpr double kInf = std::numeric_limits<double>::infinity();

// The clipper's first sample for a jump to u, integrated as k sub-steps of dt / k with
// interpolated inputs, each converged: what sub-step level k must produce.
double substep_reference(double u, int k) {
  Block b = build(diode_clipper(), false, 0.0, kDt / k);
  b.newton_iter_limit = 1000;
  b.predictor = false;
  for (int i = 1; i <= k; ++i) drive(b, u * i / k);
  return b.x[1];
}

TEST(BlockCascade, EachLevelIsReachedWithItsCounters) {
  struct Case {
    const char* name;
    double u;
    std::uint64_t iter_limit;
    int substeps;  // the reference the sample must equal: 1 full step, 2, 4 or 8 sub-steps
    double tol;
    std::uint64_t retries;
  };
  // Iteration limits chosen so that exactly the named level is the first to converge: the
  // line search needs more iterations for a larger jump and fewer for a shorter sub-step; an
  // iteration limit of 1 never converges, which leaves only the damped fallback.
  const Case cases[] = {
      {"level 1: full step", 1.0, 3, 1, 1e-12, 0},        {"level 2: retry with twice the limit", 2.0, 5, 1, 1e-12, 1},
      {"level 3: two sub-steps", 5.0, 7, 2, 1e-12, 1},    {"level 4: four sub-steps", 20.0, 8, 4, 1e-12, 1},
      {"level 5: eight sub-steps", 10.0, 8, 8, 1e-12, 1}, {"level 6: damped fallback", 10.0, 1, 1, 1e-6, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Block b = build(diode_clipper(), false);
    b.newton_iter_limit = c.iter_limit;
    const StepResult r = drive(b, c.u);
    EXPECT_TRUE(r.ok);
    EXPECT_GT(r.used, 0u);
    EXPECT_EQ(b.single_step_accepts, 0u);
    EXPECT_EQ(b.retries, c.retries);
    EXPECT_EQ(b.failures, 0u);
    EXPECT_EQ(b.holds + b.budget_accepts, 0u);
    EXPECT_NEAR(b.x[1], substep_reference(c.u, c.substeps), c.tol);
    // The references differ from each other, so the match names one level.
    for (int other : {1, 2, 4, 8}) {
      if (other != c.substeps) {
        EXPECT_GT(std::fabs(b.x[1] - substep_reference(c.u, other)), 1e-4) << other;
      }
    }
    // Sub-stepped samples end with the companions back at the full step.
    EXPECT_EQ(b.system.devices[b.reactive[0].device - 1].get_if<R>()->g, b.reactive[0].g);
    EXPECT_EQ(b.last_change, std::fabs(b.x[1] - b.x_prev[1]) > std::fabs(b.x[0] - b.x_prev[0])
                                 ? std::fabs(b.x[1] - b.x_prev[1])
                                 : std::fabs(b.x[0] - b.x_prev[0]));
  }
}

TEST(BlockCascade, SingleStepAndRegionWalk) {
  // A barely moving diode ends with the single step and reports no evaluation.
  Block clip = build(diode_clipper(), false);
  for (int k = 1; k <= 10; ++k) {
    const StepResult r = drive(clip, 1e-3 * k);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.used, 0u);
  }
  EXPECT_EQ(clip.single_step_accepts, 10u);

  // A step into slewing changes the op-amp's region: on the fast path the walk takes it.
  Block amp = build(inverting_stage(), true);
  EXPECT_TRUE(drive(amp, 1.0).ok);
  EXPECT_EQ(amp.walk_accepts, 1u);
  EXPECT_EQ(amp.single_step_accepts, 0u);
  EXPECT_EQ(amp.retries, 0u);

  // Without the walk the same sample falls through to the full Newton.
  Block nowalk = build(inverting_stage(), true, 0.0, kDt, 128, 0);
  const StepResult r = drive(nowalk, 1.0);
  EXPECT_TRUE(r.ok);
  EXPECT_GT(r.used, 0u);
  EXPECT_EQ(nowalk.walk_accepts, 0u);
  EXPECT_NEAR(nowalk.x[3], amp.x[3], 1e-4);

  // A saturating capacitor is never accepted by the single step.
  Network w = driven(2);
  w.devices.push_back(R{.a = 1, .b = 2, .g = 1e-3});
  w.devices.push_back(NlCap{.a = 2, .b = 0, .c0 = 1e-8, .q_sat = 1e-8, .k = 2.0 * kRate});
  Block nl = build(w, false);
  for (int k = 1; k <= 5; ++k) EXPECT_TRUE(drive(nl, 1e-4 * k).ok);
  EXPECT_EQ(nl.single_step_accepts, 0u);
}

// A transistor whose expansion point holds a NaN is stamped as the full model; the single-step
// test must then check it like one instead of accepting it as linearised.
TEST(BlockCascade, TransistorWithNonFiniteExpansionPointIsTestedAsNonlinear) {
  const auto stage = [](std::optional<std::pair<double, double>> lin) {
    Network w = driven(3);
    w.devices.push_back(R{.a = 1, .b = 2, .g = 1e-4});
    w.devices.push_back(
        Bjt{.c = 3, .b = 2, .e = 0, .is_ = 1e-14, .nf = 1.0, .bf = 200.0, .br = 2.0, .npn = true, .lin = lin});
    w.devices.push_back(R{.a = 3, .g = 1e-3});
    w.devices.push_back(Isrc{.a = 0, .b = 3, .i = -5e-3});  // 5 mA into the collector node
    w.caps.push_back({.a = 2, .b = 0, .c = 1e-9});
    return w;
  };
  Block full = build(stage(std::nullopt), false, 0.65);
  Block nan_lin = build(stage(std::pair{std::nan(""), std::nan("")}), false, 0.65);
  for (int k = 1; k <= 96; ++k) {
    const double u = 0.65 + 0.1 * std::sin(2.0 * 3.141592653589793 * 5000.0 * k * kDt);
    ASSERT_TRUE(drive(full, u).ok);
    ASSERT_TRUE(drive(nan_lin, u).ok);
    ASSERT_EQ(nan_lin.x, full.x) << k;
  }
  EXPECT_EQ(nan_lin.single_step_accepts, full.single_step_accepts);
  EXPECT_LT(full.single_step_accepts, 96u);  // the junction moves more than 3 mV per sample at times
}

TEST(BlockCascade, FailedSampleLeavesTheBlockAtItsStart) {
  Block b = build(diode_clipper(), false);
  ASSERT_TRUE(drive(b, 0.3).ok);
  Block never_failed = b;
  ASSERT_TRUE(drive(never_failed, 0.3).ok);
  const std::vector<double> x = b.x;
  const double h = b.reactive[0].h;
  const StepResult r = drive(b, std::numeric_limits<double>::quiet_NaN());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(b.failures, 1u);
  EXPECT_EQ(b.x, x);
  EXPECT_EQ(b.reactive[0].h, h);
  EXPECT_EQ(b.last_change, kInf);
  EXPECT_FALSE(b.skippable);
  // The failed input stays the previous one of the next sample, whose interpolation it still
  // poisons; the sample after that carries on from the unchanged state.
  (void)drive(b, 0.3);
  EXPECT_TRUE(drive(b, 0.3).ok);
  EXPECT_NEAR(b.x[1], never_failed.x[1], 1e-5);
}

TEST(BlockCascade, FiniteEvaluationLimitAcceptsNearOrHolds) {
  struct Case {
    const char* name;
    double u;
    std::uint64_t budget;
    bool held;
    std::uint64_t budget_accepts;
  };
  const Case cases[] = {
      {"budget 0 acts as 3: held", 1.0, 0, true, 0},
      {"budget 2 acts as 3: held", 1.0, 2, true, 0},
      {"budget 3: held", 1.0, 3, true, 0},
      {"budget 4: accepted near convergence", 1.0, 4, false, 1},
      {"budget 6: converged", 1.0, 6, false, 0},
      {"budget 10 on a large jump: held", 2.0, 10, true, 0},
      {"budget 14 on a large jump: accepted near convergence", 2.0, 14, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Block b = build(diode_clipper(), false);
    const std::vector<double> x0 = b.x;
    const double in0 = b.input_now[0];
    const StepResult r = drive(b, c.u, c.budget);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(b.holds, c.held ? 1u : 0u);
    EXPECT_EQ(b.budget_accepts, c.budget_accepts);
    EXPECT_EQ(b.skippable, c.held);
    EXPECT_EQ(b.failures, 0u);
    EXPECT_EQ(b.workspace.eval_budget, kNoBudget);
    EXPECT_LE(r.used, std::max<std::uint64_t>(c.budget, 3) + 1);
    if (c.held) {
      // The previous sample repeated; the next one interpolates from the input before it.
      EXPECT_EQ(b.x, x0);
      EXPECT_EQ(b.last_change, kInf);
      EXPECT_EQ(b.input_now[0], in0);
      EXPECT_EQ(b.system.devices[b.input_sources[0].device].get_if<Isrc>()->i, in0 * kDriveG);
    } else {
      EXPECT_NEAR(b.x[1], substep_reference(c.u, 1), 1e-6);
    }
  }
}

// One op-amp follower (p = 1, x = 2, o = m = 3) whose region is set through x.
Block follower_block(std::size_t capacity) {
  Network w = driven(3);
  w.devices.push_back(R{.a = 3, .g = 1e-3});
  w.devices.push_back(R{.a = 2, .g = 1e-6});
  w.devices.push_back(slow_opamp(1, 3, 2, 3));
  return build(w, true, 0.0, kDt, capacity);
}

struct Point {
  double vp, w;
  std::int8_t code;
};
constexpr Point kA{0.0, 0.0, 0}, kB{0.0, 13.5, 1}, kC{0.0, 15.0, 2}, kD{0.0, -13.5, -1}, kE{0.0, -15.0, -2},
    kF{1.0, 0.0, 5};

void newton_at(Block& b, const Point& p) {
  b.x = {p.vp, p.w, 0.0};
  ASSERT_TRUE(b.newton(true));
  ASSERT_EQ(b.factored_key, std::vector<std::int8_t>{p.code});
}

TEST(BlockCascade, TopologyCacheRoundRobinAndHits) {
  for (const bool packed : {true, false}) {
    SCOPED_TRACE(packed ? "packed keys" : "keys compared byte by byte");
    Block b = follower_block(3);
    if (!packed) b.packed_keys.clear();
    ASSERT_EQ(b.packed_cache(), packed);
    for (const Point& p : {kA, kB, kC, kD}) newton_at(b, p);
    EXPECT_EQ(b.cache_filled, 3u);
    EXPECT_EQ(b.cache_next, 0u);
    // Full: the oldest slot goes first, then round robin.
    newton_at(b, kE);
    newton_at(b, kF);
    EXPECT_EQ(b.topology_cache[0].key, std::vector<std::int8_t>{kD.code});
    EXPECT_EQ(b.topology_cache[1].key, std::vector<std::int8_t>{kE.code});
    EXPECT_EQ(b.topology_cache[2].key, std::vector<std::int8_t>{kC.code});
    EXPECT_EQ(b.cache_next, 2u);
    EXPECT_EQ(b.cache_stores, 5u);
    EXPECT_EQ(b.refactorizations, 6u);
    EXPECT_EQ(b.cache_hits, 0u);
    // Back to the topology in slot 2: swapped in, the previous one takes its slot.
    newton_at(b, kC);
    EXPECT_EQ(b.cache_hits, 1u);
    EXPECT_EQ(b.refactorizations, 6u);
    EXPECT_EQ(b.fast_solves, 1u);
    EXPECT_EQ(b.topology_cache[2].key, std::vector<std::int8_t>{kF.code});
    if (packed) {
      EXPECT_EQ(b.packed_keys[2], pack_region_key(std::vector<std::int8_t>{kF.code}));
    }
    // The same topology again: solved from the current factors, no lookup.
    newton_at(b, kC);
    EXPECT_EQ(b.cache_hits, 1u);
    EXPECT_EQ(b.fast_solves, 2u);
    EXPECT_EQ(b.workspace.iterations, 8u);
    EXPECT_EQ(b.workspace.evals, 16u);
  }
}

TEST(BlockCascade, CachedFactorsSolveLikeFreshOnes) {
  Block cached = follower_block(4);
  Block fresh = follower_block(0);
  for (const Point& p : {kA, kB, kF, kA, kB, kF, kC}) {
    SCOPED_TRACE(static_cast<int>(p.code));
    newton_at(cached, p);
    newton_at(fresh, p);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(cached.workspace.scratch[i], fresh.workspace.scratch[i], 1e-9);
  }
  EXPECT_EQ(cached.cache_hits, 3u);
  EXPECT_EQ(fresh.cache_hits, 0u);
  EXPECT_EQ(fresh.refactorizations, 7u);
}

TEST(BlockCascade, FailedFactorisationStopsCacheUse) {
  Block b = follower_block(3);
  newton_at(b, kA);
  newton_at(b, kB);  // A is in slot 0
  // A conductance cancelling the floor at node 1 leaves a zero pivot at the next topology.
  R& load = *b.system.devices[0].get_if<R>();
  const double g = load.g;
  load.g = -1e-9;
  b.x = {kC.vp, kC.w, 0.0};
  EXPECT_FALSE(b.newton(true));
  EXPECT_FALSE(b.factors_valid);
  load.g = g;
  // A is cached, but after the failure the block factors instead of searching.
  const std::uint64_t refac = b.refactorizations;
  b.x = {kA.vp, kA.w, 0.0};
  EXPECT_TRUE(b.newton(true));
  EXPECT_EQ(b.cache_hits, 0u);
  EXPECT_EQ(b.refactorizations, refac + 1);
  // Counting off leaves the counters alone.
  const std::uint64_t it = b.workspace.iterations, ev = b.workspace.evals;
  EXPECT_TRUE(b.newton(false));
  EXPECT_EQ(b.workspace.iterations, it);
  EXPECT_EQ(b.workspace.evals, ev);
}

// Regression: setting the cache up again used to rebuild the current factors from saved_jm,
// which only the reuse mode fills, so the next fast solves used factors of a zero matrix.
TEST(BlockCascade, ReinitialisedCacheKeepsTheCurrentFactors) {
  Block b = build(inverting_stage(), true);
  for (int k = 1; k <= 40; ++k) ASSERT_TRUE(drive(b, 0.5).ok);
  ASSERT_TRUE(b.factors_valid);
  Block ref = b;
  b.init_topology_cache(16);
  const std::uint64_t refac = b.refactorizations;
  for (int k = 1; k <= 20; ++k) {
    SCOPED_TRACE(k);
    const StepResult r = drive(b, 0.5 + 0.001 * k);
    ASSERT_TRUE(drive(ref, 0.5 + 0.001 * k).ok);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.used, 0u);  // the single step from the stored factors was exact
    for (std::size_t i = 0; i < 4; ++i) ASSERT_NEAR(b.x[i], ref.x[i], 1e-9);
  }
  EXPECT_EQ(b.refactorizations, refac);
}

TEST(BlockCascade, StepAllocatesNothing) {
  struct Case {
    const char* name;
    Network w;
    bool sw;
    double amp;
    std::uint64_t iter_limit;  // 1: every level up to the damped fallback runs
  };
  const Case cases[] = {
      {"RC ladder, fast path", rc_ladder(3), true, 1.0, 20},
      {"RC ladder, assembled", rc_ladder(3), false, 1.0, 20},
      {"diode clipper", diode_clipper(), false, 20.0, 20},
      {"diode clipper, every level", diode_clipper(), false, 20.0, 1},
      {"op-amp, fast path with walk and cache", inverting_stage(), true, 2.0, 20},
      {"op-amp, full Newton", inverting_stage(), false, 2.0, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Block b = build(c.w, c.sw);
    b.noise_amplitude = 1.0;
    b.newton_iter_limit = c.iter_limit;
    EXPECT_EQ(step_allocations(b, c.amp, 400), 0u);
    if (c.iter_limit == 1) {
      EXPECT_GT(b.retries, 0u);
      EXPECT_GT(b.holds, 0u);
    }
  }
}

}  // namespace
