// DC operating point of a nodal system.
//
// dc_solve_source_stepping is the operating point of the block engine's DC start: Newton at
// full sources first, then the sources stepped up from zero. The retry entry points try a
// damped Newton twice, with a step clamp of 1 V and then of 0.08 V. Errors reach callers as
// the system's own texts (SolverError::to_text and the stepping's give-up text).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "base/src/result.h"
#include "solver/src/mna/mna_system.h"
#include "solver/src/mna/newton.h"
#include "solver/src/mna/nr_workspace.h"
#include "solver/src/mna/solver_error.h"

namespace solver {

// One Newton attempt of the stepping: x (updated in place), the source factor and the
// iteration limit.
using OperatingPointAttempt = std::function<NewtonResult(std::span<double> x, double lambda, std::size_t max_iter)>;

// The source-stepping schedule over a given attempt, for n unknowns:
//   1. x = the guess (n zeros without one); attempt at lambda 1.0 with 300 iterations;
//      converged: x.
//   2. Otherwise from good = zeros, lambda_g = 0, h = 0.1: attempt at min(lambda_g + h, 1) with
//      200 iterations on a copy of good; converged: good and lambda_g advance, done at 1, and
//      h = min(1.5 h, 0.25); not converged: h halves, and below 1e-4 the stepping fails with
//      "source stepping zlyhal pri λ={}" (lambda_g in shortest positional form).
// An attempt's error ends everything with its text. A guess of another length is fatal.
base::Result<std::vector<double>> dc_solve_source_stepping_with(std::size_t n,
                                                                std::optional<std::span<const double>> guess,
                                                                const OperatingPointAttempt& attempt);

// The schedule above with newton_solve_fresh on sys (a new workspace per attempt: tolerance
// 1e-7, no FixedLu, no limiting, trace as DROVEN_VERBOSE decides).
base::Result<std::vector<double>> dc_solve_source_stepping(const MnaSystem& sys,
                                                           std::optional<std::span<const double>> guess);

// x = guess, newton_solve (lambda 1, max_iter, clamp 1.0); not converged: x = guess again and
// newton_solve (lambda 1, 800 iterations, clamp 0.08); a second failure is "NR nekonvergovala".
// Errors end with their text. guess and x of different lengths are fatal.
base::Status dc_solve_with_retry(const MnaSystem& sys, std::span<const double> guess, std::size_t max_iter,
                                 NrWorkspace& ws, std::span<double> x);

// dc_solve_with_retry in a new workspace (trace off) from a copy of the guess.
base::Result<std::vector<double>> dc_solve(const MnaSystem& sys, std::span<const double> guess, std::size_t max_iter);

// The same two attempts on x itself, restored between them from a copy kept apart from the
// workspace; absent on convergence, the solver's error, or NotConverged after both.
[[nodiscard]] std::optional<SolverError> newton_solve_with_retry(const MnaSystem& sys, std::span<double> x,
                                                                 std::size_t max_iter, NrWorkspace& ws);

}  // namespace solver
