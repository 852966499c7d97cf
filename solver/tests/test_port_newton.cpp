// The dedicated Newton of reduced blocks with a few diode-loaded ports against the generic
// solvers on the same reduced system: the same iterates to the last bit, the same counters.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "solver/src/rt_blocks/block.h"
#include "solver/src/rt_blocks/block_reduction.h"
#include "solver/src/rt_blocks/port_newton.h"
#include "solver/tests/block_fixtures.h"

namespace {

using namespace solver;
using namespace block_fixture;

constexpr double kSi = 2.52e-9;
constexpr double kN = 1.752;

// Drive -> 10 nF -> node 2, clamped to ground by D1 and rectified by D2 into node 3 (100 nF,
// 100 kOhm): ports 2 and 3.
Network doubler() {
  Network w = driven(3);
  w.devices.push_back(Diode{.a = 0, .k = 2, .is_ = kSi, .n = kN});
  w.devices.push_back(Diode{.a = 2, .k = 3, .is_ = kSi, .n = kN});
  w.devices.push_back(R{.a = 3, .b = 0, .g = 1e-5});
  w.caps = {{.a = 1, .b = 2, .c = 10e-9}, {.a = 3, .b = 0, .c = 100e-9}};
  return w;
}

// Drive -> 1 kOhm -> node 2 and -> 2.2 kOhm -> node 3 (10 nF), both rectified into node 4
// (100 nF, 47 kOhm), D2 a 3 V Zener unless plain: ports 2, 3 and 4.
Network two_phase_detector(bool plain = false) {
  Network w = driven(4);
  w.devices.push_back(R{.a = 1, .b = 2, .g = 1e-3});
  w.devices.push_back(R{.a = 1, .b = 3, .g = 1.0 / 2200.0});
  w.devices.push_back(Diode{.a = 2, .k = 4, .is_ = kSi, .n = kN});
  w.devices.push_back(Diode{.a = 3, .k = 4, .is_ = kSi, .n = kN, .vz = plain ? std::nullopt : std::optional(3.0)});
  w.devices.push_back(R{.a = 4, .b = 0, .g = 1.0 / 47000.0});
  w.caps = {{.a = 3, .b = 0, .c = 10e-9}, {.a = 4, .b = 0, .c = 100e-9}};
  return w;
}

std::vector<std::uint64_t> bits(const std::vector<double>& v) {
  std::vector<std::uint64_t> out;
  for (double e : v) out.push_back(std::bit_cast<std::uint64_t>(e));
  return out;
}

// The reduced block b as built (the dedicated solve) and its copy on the generic solvers.
struct Pair {
  Block dedicated, generic;
  explicit Pair(const Block& b) : dedicated(b), generic(b) { generic.reduction->port_plan.reset(); }
};

// Everything a solve leaves behind that a later one or the cascade reads, bit for bit.
void expect_same_state(const Block& d, const Block& g) {
  EXPECT_EQ(bits(d.x), bits(g.x));
  EXPECT_EQ(bits(d.reduction->reduced_x), bits(g.reduction->reduced_x));
  EXPECT_EQ(bits(d.reduction->internal_sources), bits(g.reduction->internal_sources));
  EXPECT_EQ(bits(d.reduction->system.port->i), bits(g.reduction->system.port->i));
  EXPECT_EQ(bits(d.workspace.scratch), bits(g.workspace.scratch));
  EXPECT_EQ(bits(d.workspace.limit_memory), bits(g.workspace.limit_memory));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(d.workspace.last_step), std::bit_cast<std::uint64_t>(g.workspace.last_step));
  EXPECT_EQ(d.workspace.evals, g.workspace.evals);
  EXPECT_EQ(d.workspace.iterations, g.workspace.iterations);
  EXPECT_EQ(d.workspace.lu_failures, g.workspace.lu_failures);
}

TEST(PortNewton, PlanOnlyForAFewDiodeLoadedPorts) {
  struct Case {
    const char* name;
    Network w;
    bool plan;
  };
  const Case cases[] = {
      {"clipper, 1 port", diode_clipper(), true},
      {"doubler, 2 ports", doubler(), true},
      {"two-phase detector, 3 ports", two_phase_detector(), true},
      {"op-amp stage", inverting_stage(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Block b = build_reduced(c.w);
    ASSERT_TRUE(b.reduction.has_value());
    EXPECT_EQ(b.reduction->port_plan.has_value(), c.plan);
    EXPECT_EQ(port_newton_applies(*b.reduction, b.workspace), c.plan);
  }
}

// The LU program a solve runs: the block's own, a full one in another pivot order, or one of
// the diagonal alone (a structure the written-out elimination does not cover).
enum class Program { AsBuilt, Reordered, Diagonal };

void install_program(Block& b, Program p) {
  const std::size_t n = b.workspace.size();
  if (p == Program::AsBuilt) return;
  std::vector<double> jm(n * n, p == Program::Reordered ? 1.0 : 0.0);
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) {
    jm[i * n + i] = 4.0;
    order[i] = p == Program::Reordered ? (i + 1) % n : i;
  }
  std::optional<FixedLu> lu = FixedLu::build_program(jm, n, order);
  if (!lu) base::fatal("test: no program");
  b.workspace.install_lu(std::move(*lu), jm);
}

// One solve from a chosen start: the port voltages of x (x_prev holds the limiting point)
// with the drive at u, in both blocks.
TEST(PortNewton, SolvesEqualTheGenericOnes) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    Network w;
    double start;  // every node of the start
    double u;
    std::uint64_t limit;   // 0: the single step
    std::uint64_t budget;  // evaluations the solve may add
    bool refuse_pivots;    // FixedLu floor +inf: the dense fallback
    int converged;         // -1: not checked
    Program program = Program::AsBuilt;
  };
  const std::uint64_t none = kNoBudget;
  const Case cases[] = {
      {"detector, deep reverse and Zener breakdown", two_phase_detector(), 0.0, -12.0, 20, none, false, 1},
      {"detector, at the knee", two_phase_detector(), 0.3, 0.9, 20, none, false, 1},
      {"detector, far forward with limiting", two_phase_detector(), 0.0, 25.0, 50, none, false, 1},
      {"detector, single step forward", two_phase_detector(), 0.0, 2.0, 0, none, false, -1},
      {"detector, iteration limit", two_phase_detector(), 0.0, 25.0, 2, none, false, 0},
      {"detector, evaluation budget", two_phase_detector(), 0.0, 25.0, 50, 5, false, 0},
      {"detector, every pivot refused", two_phase_detector(), 0.0, 1.0, 20, none, true, 1},
      {"detector, not a number", two_phase_detector(), 0.0, kNan, 20, none, false, 0},
      {"detector, full program in another order", two_phase_detector(), 0.0, 25.0, 50, none, false, 1,
       Program::Reordered},
      {"detector, diagonal program", two_phase_detector(), 0.0, 2.0, 20, none, false, -1, Program::Diagonal},
      {"doubler, forward", doubler(), 0.0, 8.0, 50, none, false, 1},
      {"doubler, reverse", doubler(), 1.0, -8.0, 50, none, false, 1},
      {"clipper, forward", diode_clipper(), 0.0, 6.0, 50, none, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair p(build_reduced(c.w));
    bool result[2] = {false, false};
    int k = 0;
    for (Block* b : {&p.dedicated, &p.generic}) {
      std::fill(b->x.begin(), b->x.end(), c.start);
      std::fill(b->x_prev.begin(), b->x_prev.end(), c.start);
      b->reset_limit_memory();
      install_program(*b, c.program);
      if (c.refuse_pivots) b->workspace.lu->floor = std::numeric_limits<double>::infinity();
      for (std::size_t i = 0; i < b->input_now.size(); ++i) b->input_now[i] = c.u;
      b->set_inputs(1.0);
      b->workspace.eval_budget = c.budget == none ? none : b->workspace.evals + c.budget;
      result[k++] = c.limit == 0 ? b->newton(true) : b->newton_substeps(1, c.limit);
    }
    EXPECT_TRUE(port_newton_applies(*p.dedicated.reduction, p.dedicated.workspace));
    EXPECT_EQ(result[0], result[1]);
    if (c.converged >= 0) {
      EXPECT_EQ(result[0], c.converged == 1);
    }
    if (c.refuse_pivots) {
      EXPECT_GT(p.dedicated.workspace.lu_failures, 0u);
    }
    expect_same_state(p.dedicated, p.generic);
  }
}

// Whole samples through the cascade: with low iteration limits the solves fail over to the
// sub-step levels, the damped level 6 and holds, which stay the generic ones.
TEST(PortNewton, SteppingEqualsTheGenericPath) {
  struct Case {
    const char* name;
    Network w;
    double amp, square;
    std::uint64_t iter_limit;
    std::uint64_t budget;
  };
  const Case cases[] = {
      {"detector, single step and level 1", two_phase_detector(), 4.0, 0.0, 20, kNoBudget},
      {"detector, squares through the fallbacks", two_phase_detector(), 6.0, 20.0, 3, kNoBudget},
      {"detector, every level and holds", two_phase_detector(), 6.0, 20.0, 1, 40},
      {"doubler", doubler(), 5.0, 10.0, 4, kNoBudget},
      {"clipper", diode_clipper(), 5.0, 10.0, 3, kNoBudget},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair p(build_reduced(c.w));
    p.dedicated.newton_iter_limit = p.generic.newton_iter_limit = c.iter_limit;
    for (int k = 1; k <= 400; ++k) {
      const double u = c.amp * std::sin(2.0 * std::numbers::pi * 3000.0 * k * kDt) + ((k / 50) % 2 ? c.square : 0.0);
      const StepResult a = drive(p.dedicated, u, c.budget);
      const StepResult b = drive(p.generic, u, c.budget);
      ASSERT_EQ(a.ok, b.ok) << k;
      ASSERT_EQ(a.used, b.used) << k;
      ASSERT_EQ(bits(p.dedicated.x), bits(p.generic.x)) << k;
    }
    expect_same_state(p.dedicated, p.generic);
    const Block& d = p.dedicated;
    const Block& g = p.generic;
    EXPECT_EQ(d.single_step_accepts, g.single_step_accepts);
    EXPECT_EQ(d.retries, g.retries);
    EXPECT_EQ(d.budget_accepts, g.budget_accepts);
    EXPECT_EQ(d.holds, g.holds);
    EXPECT_EQ(d.failures, g.failures);
    // The signals reach what the case names.
    EXPECT_GT(d.single_step_accepts, 0u);
    if (c.iter_limit < 20) {
      EXPECT_GT(d.retries, 0u);
    }
    if (c.budget != kNoBudget) {
      EXPECT_GT(d.holds + d.budget_accepts, 0u);
    }
  }
}

// The port currents after a generic refresh in between, at the values of an earlier call.
TEST(PortNewton, SourcesFollowTheGenericRefresh) {
  Block b = build_reduced(two_phase_detector());
  BlockReduction& r = *b.reduction;
  const auto at = [&](double u) {
    for (std::size_t i = 0; i < b.input_now.size(); ++i) b.input_now[i] = u;
    b.set_inputs(1.0);
  };
  at(1.0);
  port_sources(r, b.system);
  const std::vector<double> currents = r.system.port->i;
  const std::vector<double> internal = r.internal_sources;
  at(-3.0);
  reduced_sources(r, b.system);
  ASSERT_NE(bits(r.system.port->i), bits(currents));
  at(1.0);
  port_sources(r, b.system);
  EXPECT_EQ(bits(r.system.port->i), bits(currents));
  EXPECT_EQ(bits(r.internal_sources), bits(internal));
}

// The walk's test on the ports takes the same decisions as the block's own on full vectors.
TEST(PortNewton, StepTestOnThePortsIsTheBlocksOwn) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  Block b = build_reduced(two_phase_detector());
  const BlockReduction& r = *b.reduction;
  ASSERT_EQ(r.m, 3u);
  struct Case {
    const char* name;
    std::array<double, 3> from, to;  // port voltages
  };
  const Case cases[] = {
      {"both junctions reverse", {0.0, -1.0, 2.0}, {0.5, -3.0, 1.0}},
      {"forward, moved less than the tolerance", {2.6, 2.5, 2.0}, {2.6015, 2.5, 2.0005}},
      {"forward, moved the tolerance", {2.6, 2.5, 2.0}, {2.602, 2.5, 2.0}},
      {"one junction crosses 0.05 V", {2.04, 0.0, 2.0}, {2.06, 0.0, 2.0}},
      {"not a number", {2.6, 2.5, 2.0}, {kNan, 2.5, 2.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(b.x_start.begin(), b.x_start.end(), 0.0);
    for (std::size_t p = 0; p < r.m; ++p) {
      b.x_start[r.ports[p] - 1] = c.from[p];
      b.x[r.ports[p] - 1] = c.to[p];
    }
    EXPECT_EQ(port_step_valid(*r.port_plan, c.from.data(), c.to.data(), b.junction_tol), b.single_step_valid());
  }
}

// With the port walk a failed single step is continued from where it ended: the samples stay
// within 0.1 mV of the line search's, and far fewer of them need one. A Zener's
// junction passes the step test while it conducts below 0.05 V, so with one no walk is taken.
TEST(PortNewton, PortWalkStaysOnTheLineSearchSolutions) {
  for (bool zener : {false, true}) {
    SCOPED_TRACE(zener ? "with a Zener" : "plain diodes");
    Block walked = build_reduced(two_phase_detector(!zener));
    Block plain = walked;
    walked.port_walk_limit = 3;
    double worst = 0.0;
    for (int k = 1; k <= 2000; ++k) {
      const double u = 4.0 * std::sin(2.0 * std::numbers::pi * 700.0 * k * kDt) + ((k / 400) % 2 ? 9.0 : -6.0);
      ASSERT_TRUE(drive(walked, u).ok) << k;
      ASSERT_TRUE(drive(plain, u).ok) << k;
      for (std::size_t i = 0; i < walked.x.size(); ++i) worst = std::max(worst, std::fabs(walked.x[i] - plain.x[i]));
    }
    EXPECT_EQ(plain.walk_accepts, 0u);
    if (zener) {
      EXPECT_EQ(walked.walk_accepts, 0u);
      EXPECT_EQ(bits(walked.x), bits(plain.x));
      continue;
    }
    EXPECT_GT(walked.walk_accepts, 50u);
    EXPECT_LT(walked.workspace.iterations, plain.workspace.iterations);
    EXPECT_LT(worst, 1e-4);
    std::printf("walk accepts %llu of 2000, iterations %llu vs %llu, worst %.3g V\n",
                static_cast<unsigned long long>(walked.walk_accepts),
                static_cast<unsigned long long>(walked.workspace.iterations),
                static_cast<unsigned long long>(plain.workspace.iterations), worst);
  }
}

}  // namespace
