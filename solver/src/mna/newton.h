// Newton–Raphson solvers for f(x) = 0 with the residual and Jacobian of stamping (stamp.h),
// working in an NrWorkspace (nr_workspace.h).
//
// Each iteration assembles J and f at x (with the limiting memory when the workspace's `limit`
// is set and its pattern exists, else by the pattern assembly), solves J dx = -f with the
// workspace's FixedLu and, when there is none or it fails (counted in `lu_failures`), with the
// dense LU on a full reassembly without limiting. A singular dense system ends the solve with
// its SolverError at once.
//
// A raw step holding a NaN is never applied and never counts as converged: the solve stops
// with "not converged" and x keeps the values it had before that iteration.
//
// Nothing is allocated per iteration unless the trace is on (`verbose`).
#pragma once

#include <cstddef>
#include <span>
#include <variant>

#include "solver/src/mna/mna_system.h"
#include "solver/src/mna/nr_workspace.h"
#include "solver/src/mna/solver_error.h"

namespace solver {

// Converged (true), stopped by the iteration limit or the evaluation budget (false), or a
// solver error.
struct [[nodiscard]] NewtonResult {
  std::variant<bool, SolverError> value;

  bool converged() const {
    const bool* b = std::get_if<bool>(&value);
    return b != nullptr && *b;
  }
  const SolverError* error() const { return std::get_if<SolverError>(&value); }
  bool operator==(const NewtonResult&) const = default;
};

// Damped Newton with a per-unknown step clamp. Per iteration (2 evaluations): the applied step
// is clamp(D * dx, +-max_step); converged when the largest raw |dx| is below ws.tol, x then
// including that step. The damping D starts at 1; from iteration 9 on it shrinks by 0.6 (to no
// less than 0.05) whenever the largest applied step exceeds 0.9 of the previous one, and grows
// by 1.5 (to at most 1) whenever it falls below 0.3 of it. x holds sys.n entries; ws is sized
// for sys.n; max_step must be a number >= 0 (fatal otherwise).
NewtonResult newton_solve(const MnaSystem& sys, std::span<double> x, double lambda, std::size_t max_iter,
                          double max_step, NrWorkspace& ws);

// Newton with the raw step clamped to +-max_step and a backtracking line search on the
// residual norm: one evaluation for the start, one per iteration and one per trial point;
// alpha halves up to seven trials (the seventh point is taken when none satisfies the
// sufficient-decrease test). Converged, with x not moved, when the largest raw |dx| is below
// ws.tol and the assembly at x was not limited. Same preconditions as newton_solve.
NewtonResult newton_solve_line_search(const MnaSystem& sys, std::span<double> x, double lambda, std::size_t max_iter,
                                      double max_step, NrWorkspace& ws);

// newton_solve with max_step 1.0 in a new workspace for sys.n unknowns, its trace on while
// the environment variable DROVEN_VERBOSE is present (any value).
NewtonResult newton_solve_fresh(const MnaSystem& sys, std::span<double> x, double lambda, std::size_t max_iter);

}  // namespace solver
