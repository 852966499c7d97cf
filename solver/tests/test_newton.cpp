// Newton solvers: counters and budgets, the step clamp, the NaN-step guard, the FixedLu path
// with its dense fallback, limiting, and allocation-freedom of the iteration.
#include "solver/src/mna/newton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "nr_circuits.h"
#include "solver/src/mna/assembly.h"
#include "solver/src/mna/fixed_lu.h"
#include "solver/src/mna/nr_workspace.h"
#include "solver/src/mna/stamp.h"
#include "testsupport/alloc_counter.h"

using namespace solver;
using namespace mna_test;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

using Solver = NewtonResult (*)(const MnaSystem&, std::span<double>, double, std::size_t, double, NrWorkspace&);

struct Named {
  const char* name;
  Solver solve;
};
const Named kSolvers[] = {{"damped", &newton_solve}, {"line search", &newton_solve_line_search}};

// 1 mA into a diode to ground: about 0.65 V.
MnaSystem diode_sink() {
  return MnaSystem({Isrc{.a = 1, .b = 0, .i = 1e-3}, Diode{.a = 1, .k = 0, .is_ = 1e-14, .n = 1.0}}, 1);
}

// Four nodes in a ring of resistors, each with a diode to ground and a current source. The
// ring makes the factorisation fill in whatever the order.
MnaSystem diode_ring() {
  std::vector<Device> d;
  for (std::size_t k = 1; k <= 4; ++k) {
    d.push_back(R{.a = k, .b = k % 4 + 1, .g = 1e-3 * static_cast<double>(k)});
    d.push_back(Diode{.a = k, .k = 0, .is_ = 1e-14, .n = 1.0 + 0.1 * static_cast<double>(k)});
    d.push_back(Isrc{.a = k, .b = 0, .i = 1e-3 * static_cast<double>(k)});
  }
  return MnaSystem(std::move(d), 4);
}

std::vector<double> jacobian_at(const MnaSystem& sys, const std::vector<double>& x, double scale = 1.0) {
  std::vector<double> jac(sys.n * sys.n, 0.0), res(sys.n, 0.0);
  (void)stamp_devices(sys, x, nullptr, 1.0, jac, res);
  for (double& e : jac) e *= scale;
  return jac;
}

// A workspace carrying the FixedLu of the Jacobian at x (scaled: a larger scale raises the
// pivot floor of the factorisation).
NrWorkspace workspace_with_lu(const MnaSystem& sys, const std::vector<double>& x, double scale = 1.0) {
  NrWorkspace ws = NrWorkspace::create(sys.n);
  const std::vector<double> j = jacobian_at(sys, x, scale);
  std::optional<FixedLu> lu = FixedLu::create(j, sys.n);
  if (!lu) ADD_FAILURE() << "no factorisation";
  ws.install_lu(std::move(*lu), j);
  return ws;
}

}  // namespace

TEST(Newton, LimitsAndBudgetsBeforeAnyWork) {
  struct Case {
    const char* name;
    Solver solve;
    std::size_t max_iter;
    std::uint64_t evals_before;  // the budget equals this
    bool budget;
    std::uint64_t want_evals;
  };
  const Case cases[] = {
      {"damped, no iterations", &newton_solve, 0, 0, false, 0},
      {"line search, no iterations: only the initial assembly", &newton_solve_line_search, 0, 0, false, 1},
      {"damped, budget reached", &newton_solve, 50, 7, true, 7},
      {"line search, budget reached: still the initial assembly", &newton_solve_line_search, 50, 7, true, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MnaSystem sys = divider();
    NrWorkspace ws = NrWorkspace::create(2);
    ws.evals = c.evals_before;
    if (c.budget) ws.eval_budget = c.evals_before;
    std::vector<double> x{0.0, 0.0};
    EXPECT_EQ(c.solve(sys, x, 1.0, c.max_iter, 1.0, ws), NewtonResult{false});
    EXPECT_EQ(ws.evals, c.want_evals);
    EXPECT_EQ(ws.iterations, 0u);
    EXPECT_EQ(ws.last_step, kInf);
    EXPECT_EQ(x, (std::vector<double>{0.0, 0.0}));
  }
}

TEST(Newton, LinearSystemConvergesInTwoIterations) {
  // The first iteration applies the exact step, the second finds it (nearly) zero.
  struct Case {
    const char* name;
    Solver solve;
    std::uint64_t want_evals;  // damped: 2 per iteration; line search: 1 + (1 + 1 trial) + 1
    bool last_is_first;        // the line search applies nothing in its converging iteration
  };
  const Case cases[] = {{"damped", &newton_solve, 4, false}, {"line search", &newton_solve_line_search, 4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MnaSystem sys = divider();
    NrWorkspace ws = NrWorkspace::create(2);
    std::vector<double> x{0.0, 0.0};
    ASSERT_EQ(c.solve(sys, x, 1.0, 50, 10.0, ws), NewtonResult{true});
    EXPECT_EQ(ws.iterations, 2u);
    EXPECT_EQ(ws.evals, c.want_evals);
    // 1 mA through 1k + 1k with a 1 nS floor at each node:
    //   (g + f) V1 - g V2 = I,  -g V1 + (2g + f) V2 = 0.
    const double g = 1e-3, f = kGmin;
    const double v2 = 1e-3 * g / ((g + f) * (2 * g + f) - g * g);
    EXPECT_NEAR(x[1], v2, 1e-12);
    EXPECT_NEAR(x[0], v2 * (2 * g + f) / g, 1e-12);
    if (c.last_is_first) {
      EXPECT_NEAR(ws.last_step, x[0], 1e-12);
    } else {
      EXPECT_LT(ws.last_step, 1e-12);
    }
  }
}

TEST(Newton, StepClampAndLastStep) {
  // 5 mA into 1 kOhm: a first raw step of 5 V.
  const MnaSystem sys = current_into_conductance(5e-3, 1e-3);
  const double v = 5e-3 / (1e-3 + kGmin);
  struct Case {
    const char* name;
    Solver solve;
    double max_step;
    double want_x, want_last;
  };
  const Case cases[] = {
      {"damped, clamped to 1 V", &newton_solve, 1.0, 1.0, kInf},
      {"damped, within the clamp", &newton_solve, 10.0, v, v},
      {"line search, clamped to 1 V", &newton_solve_line_search, 1.0, 1.0, kInf},
      {"line search, within the clamp", &newton_solve_line_search, 10.0, v, v},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NrWorkspace ws = NrWorkspace::create(1);
    std::vector<double> x{0.0};
    EXPECT_EQ(c.solve(sys, x, 1.0, 1, c.max_step, ws), NewtonResult{false});
    EXPECT_NEAR(x[0], c.want_x, 1e-12);
    if (std::isinf(c.want_last)) {
      EXPECT_EQ(ws.last_step, kInf);
    } else {
      EXPECT_NEAR(ws.last_step, c.want_last, 1e-12);
    }
  }
}

TEST(Newton, BudgetStopsTheLineSearchBetweenTrials) {
  // From 0 V the clamped 10 V step into a diode raises the residual, so the first trial is
  // rejected; with the budget spent by then the solve stops without moving x.
  const MnaSystem sys = diode_sink();
  NrWorkspace ws = NrWorkspace::create(1);
  ws.eval_budget = 3;  // initial assembly, iteration start, first trial
  std::vector<double> x{0.0};
  EXPECT_EQ(newton_solve_line_search(sys, x, 1.0, 50, 10.0, ws), NewtonResult{false});
  EXPECT_EQ(ws.evals, 3u);
  EXPECT_EQ(ws.iterations, 1u);
  EXPECT_EQ(x[0], 0.0);
}

TEST(Newton, DampedSolveCountsTwoEvaluationsPerIteration) {
  const MnaSystem sys = diode_sink();
  NrWorkspace ws = NrWorkspace::create(1);
  ws.eval_budget = 7;  // iterations start at 0, 2, 4, 6: four of them
  std::vector<double> x{0.0};
  EXPECT_EQ(newton_solve(sys, x, 1.0, 50, 1.0, ws), NewtonResult{false});
  EXPECT_EQ(ws.iterations, 4u);
  EXPECT_EQ(ws.evals, 8u);
}

// A step holding a NaN must neither count as converged nor move x. Before the guard, the
// maxima skipped NaN entries, so an all-NaN step read as a zero step: converged, with x NaN.
TEST(Newton, NanStepIsNeitherConvergedNorApplied) {
  struct Sys {
    const char* name;
    MnaSystem sys;
  };
  const double nan = std::nan("");
  const Sys systems[] = {
      {"all entries NaN", MnaSystem({R{.a = 1, .b = 0, .g = nan}, Isrc{.a = 1, .b = 0, .i = 1e-3}}, 1)},
      // Node 1 alone is fine; node 2 is not.
      {"one entry NaN",
       MnaSystem({R{.a = 1, .b = 0, .g = 1e-3}, Isrc{.a = 1, .b = 0, .i = 1e-3}, R{.a = 2, .b = 0, .g = nan}}, 2)},
  };
  for (const Sys& s : systems) {
    for (const Named& solver : kSolvers) {
      SCOPED_TRACE(std::string(s.name) + ", " + solver.name);
      NrWorkspace ws = NrWorkspace::create(s.sys.n);
      std::vector<double> x(s.sys.n, 0.25);
      const std::vector<double> before = x;
      EXPECT_EQ(solver.solve(s.sys, x, 1.0, 20, 1.0, ws), NewtonResult{false});
      EXPECT_EQ(x, before);
      EXPECT_EQ(ws.last_step, kInf);
    }
  }
}

TEST(Newton, SingularDenseSystemEndsAtOnce) {
  for (const Named& solver : kSolvers) {
    SCOPED_TRACE(solver.name);
    const MnaSystem sys({R{.a = 1, .b = 0, .g = 1e-3}, R{.a = 2, .b = 0, .g = -kGmin}}, 2);
    NrWorkspace ws = NrWorkspace::create(2);
    std::vector<double> x{0.0, 0.0};
    EXPECT_EQ(solver.solve(sys, x, 1.0, 20, 1.0, ws), NewtonResult{SolverError::singular_matrix(1)});
    EXPECT_EQ(ws.iterations, 1u);
  }
}

// The FixedLu path against the dense path on the same start: the same iterations and the same
// solution. A factorisation built at the operating point has a pivot floor far above the
// diode's conductance at 0 V, so the first solve from 0 V fails and falls back once; one built
// from a Jacobian scaled by 1e12 fails every time.
TEST(Newton, FixedLuWithDenseFallback) {
  struct Case {
    const char* name;
    MnaSystem sys;
    double max_step;  // a lone diode from 0 V needs a clamp that lands below its knee
    double scale;
    bool every_solve_fails;
  };
  const Case cases[] = {
      {"diode, fallback on the first iteration", diode_sink(), 0.6, 1.0, false},
      {"diode ring, fallback on the first iteration", diode_ring(), 1.0, 1.0, false},
      {"diode, floor above every pivot", diode_sink(), 0.6, 1e12, true},
  };
  for (const Case& c : cases) {
    for (const Named& solver : kSolvers) {
      SCOPED_TRACE(std::string(c.name) + ", " + solver.name);
      const std::size_t n = c.sys.n;
      NrWorkspace dense = NrWorkspace::create(n);
      std::vector<double> x_dense(n, 0.0);
      ASSERT_TRUE(solver.solve(c.sys, x_dense, 1.0, 100, c.max_step, dense).converged());

      NrWorkspace ws = workspace_with_lu(c.sys, x_dense, c.scale);
      std::vector<double> x(n, 0.0);
      ASSERT_TRUE(solver.solve(c.sys, x, 1.0, 100, c.max_step, ws).converged());
      EXPECT_EQ(ws.iterations, dense.iterations);
      EXPECT_EQ(ws.lu_failures, c.every_solve_fails ? ws.iterations : 1u);
      for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(x[i], x_dense[i], 1e-12) << "node " << i + 1;
    }
  }
}

TEST(Newton, FillOfTheFactorisationIsClearedBetweenIterations) {
  // The ring's factorisation writes entries the Jacobian does not have. Started near the
  // solution every solve succeeds, so only the FixedLu path runs; stale fill from one
  // iteration would corrupt the next factorisation and the result.
  const MnaSystem sys = diode_ring();
  NrWorkspace dense = NrWorkspace::create(4);
  std::vector<double> x_dense(4, 0.0);
  ASSERT_TRUE(newton_solve(sys, x_dense, 1.0, 100, 1.0, dense).converged());

  NrWorkspace ws = workspace_with_lu(sys, x_dense);
  const std::vector<double> j = jacobian_at(sys, x_dense);
  bool has_fill = false;
  for (const std::size_t p : ws.lu_pattern) has_fill = has_fill || j[p] == 0.0;
  ASSERT_TRUE(has_fill);

  std::vector<double> start(4);
  for (std::size_t i = 0; i < 4; ++i) start[i] = x_dense[i] - 0.05;
  std::vector<double> x = start, x_ref = start;
  NrWorkspace ref = NrWorkspace::create(4);
  ASSERT_TRUE(newton_solve(sys, x_ref, 1.0, 100, 1.0, ref).converged());
  ASSERT_TRUE(newton_solve(sys, x, 1.0, 100, 1.0, ws).converged());
  EXPECT_EQ(ws.lu_failures, 0u);
  EXPECT_GE(ws.iterations, 3u);
  EXPECT_EQ(ws.iterations, ref.iterations);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(x[i], x_ref[i], 1e-12) << "node " << i + 1;
}

TEST(Newton, LimitedIterationReachesTheSameOperatingPoint) {
  // Limiting on, memory initialised at the start as a block does; from a far start the
  // junction limiting bends the first steps and both solvers still land on the point.
  const MnaSystem sys = diode_ring();
  NrWorkspace ref = NrWorkspace::create(4);
  std::vector<double> x_ref(4, 0.0);
  ASSERT_TRUE(newton_solve(sys, x_ref, 1.0, 200, 1.0, ref).converged());
  for (const Named& solver : kSolvers) {
    SCOPED_TRACE(solver.name);
    NrWorkspace ws = workspace_with_lu(sys, x_ref);
    ws.limit = true;
    std::vector<double> x(4, 2.0);
    init_limit_memory(sys.devices, x, ws.limit_memory);
    ASSERT_TRUE(solver.solve(sys, x, 1.0, 200, 1.0, ws).converged());
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(x[i], x_ref[i], 1e-7) << "node " << i + 1;
  }
}

TEST(Newton, LimitedAssemblyDefersLineSearchConvergence) {
  // An op-amp with its output on ground stamps nothing but is still limited: started at the
  // exact solution with its input remembered at -40, its evaluation point walks -16, -4, then
  // reaches the input (about 1). The damped solve only looks at the step and converges at once;
  // the line search waits for an unlimited assembly.
  struct Case {
    const char* name;
    Solver solve;
    std::uint64_t want_iterations;
  };
  const Case cases[] = {{"damped", &newton_solve, 1}, {"line search", &newton_solve_line_search, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MnaSystem sys({R{.a = 1, .b = 0, .g = 1e-3}, Isrc{.a = 1, .b = 0, .i = 1e-3},
                         OpAmp{.p = 1, .m = 0, .o = 0, .gain = 1.0, .vmax = 1.0, .gout = 1e-3}},
                        1);
    NrWorkspace ws = NrWorkspace::create(1);
    std::vector<double> x{0.0};
    ASSERT_TRUE(c.solve(sys, x, 1.0, 10, 10.0, ws).converged());  // records the pattern

    ws.limit = true;
    init_limit_memory(sys.devices, x, ws.limit_memory);
    ws.limit_memory[2] = -40.0;
    const std::uint64_t before = ws.iterations;
    ASSERT_TRUE(c.solve(sys, x, 1.0, 10, 10.0, ws).converged());
    EXPECT_EQ(ws.iterations - before, c.want_iterations);
    if (c.want_iterations > 1) {
      EXPECT_DOUBLE_EQ(ws.limit_memory[2], x[0]);
    }
  }
}

TEST(Newton, IterationAllocatesNothing) {
  struct Case {
    const char* name;
    bool with_lu;
    bool limit;
  };
  const Case cases[] = {
      {"dense path, pattern recorded in the first iteration", false, false},
      {"FixedLu path", true, false},
      {"FixedLu path with limiting", true, true},
  };
  const MnaSystem sys = diode_ring();
  NrWorkspace ref = NrWorkspace::create(4);
  std::vector<double> x_ref(4, 0.0);
  ASSERT_TRUE(newton_solve(sys, x_ref, 1.0, 200, 1.0, ref).converged());
  for (const Case& c : cases) {
    for (const Named& solver : kSolvers) {
      SCOPED_TRACE(std::string(c.name) + ", " + solver.name);
      NrWorkspace ws = c.with_lu ? workspace_with_lu(sys, x_ref) : NrWorkspace::create(4);
      ws.limit = c.limit;
      std::vector<double> x(4, 0.0);
      init_limit_memory(sys.devices, x, ws.limit_memory);
      bool converged = false;
      std::size_t allocations = 0;
      {
        testsupport::AllocCounter counter;
        converged = solver.solve(sys, x, 1.0, 200, 1.0, ws).converged();
        allocations = counter.count();
      }
      EXPECT_TRUE(converged);
      EXPECT_GT(ws.iterations, 3u);
      EXPECT_EQ(allocations, 0u);
    }
  }
}

TEST(Newton, FreshSolveUsesAUnitClamp) {
  // 5 mA into 1 kOhm from 0 V: one iteration moves exactly 1 V.
  const MnaSystem sys = current_into_conductance(5e-3, 1e-3);
  std::vector<double> x{0.0};
  EXPECT_EQ(newton_solve_fresh(sys, x, 1.0, 1), NewtonResult{false});
  EXPECT_DOUBLE_EQ(x[0], 1.0);
  EXPECT_EQ(newton_solve_fresh(sys, x, 1.0, 50), NewtonResult{true});
  EXPECT_NEAR(x[0], 5e-3 / (1e-3 + kGmin), 1e-9);
}

TEST(NewtonDeath, BadStepClampOrSizesAreFatal) {
  const MnaSystem sys = divider();
  NrWorkspace ws = NrWorkspace::create(2);
  std::vector<double> x{0.0, 0.0}, short_x{0.0};
  EXPECT_DEATH((void)newton_solve(sys, x, 1.0, 5, -1.0, ws), "step clamp");
  EXPECT_DEATH((void)newton_solve_line_search(sys, x, 1.0, 5, std::nan(""), ws), "step clamp");
  EXPECT_DEATH((void)newton_solve(sys, short_x, 1.0, 5, 1.0, ws), "newton_solve");
  NrWorkspace small = NrWorkspace::create(1);
  EXPECT_DEATH((void)newton_solve_line_search(sys, x, 1.0, 5, 1.0, small), "newton_solve_line_search");
}
