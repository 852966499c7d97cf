/*
 * Finds DC solutions by repeating Newton solves in two ways. The stepping schedule ramps the
 * source factor up to one through a supplied attempt function, and the retry functions run the
 * same solve again from the same starting point with a tighter step clamp. In both, a solver error
 * ends the work at once, while plain non-convergence only moves on to the next attempt. The two
 * retry attempts share the caller's workspace, so its cumulative counters cover both.
 */
#include "solver/src/mna/operating_point.h"

#include <algorithm>
#include <string>

#include "base/src/fatal.h"
#include "base/src/numfmt.h"

namespace solver {

namespace {

// Step clamps and iteration limit of the two retry attempts.
constexpr double kFirstClamp = 1.0;
constexpr double kSecondClamp = 0.08;
constexpr std::size_t kSecondIterations = 800;

}  // namespace

base::Result<std::vector<double>> dc_solve_source_stepping_with(std::size_t n,
                                                                std::optional<std::span<const double>> guess,
                                                                const OperatingPointAttempt& attempt) {
  std::vector<double> x(n, 0.0);
  if (guess) {
    if (guess->size() != n) {
      base::fatal("dc_solve_source_stepping: guess of " + std::to_string(guess->size()) + " entries for " +
                  std::to_string(n) + " unknowns");
    }
    std::copy(guess->begin(), guess->end(), x.begin());
  }
  // The attempt writes into x, so x is returned only on convergence; after a failure its contents
  // are dropped and the ramp starts from zeros.
  const NewtonResult full = attempt(x, 1.0, 300);
  if (const SolverError* e = full.error()) return base::err(e->to_text());
  if (full.converged()) return x;

  // Every attempt starts from the last converged point, zeros at first, never from the guess.
  std::vector<double> good(n, 0.0);
  std::vector<double> trial(n, 0.0);
  double lambda_good = 0.0;
  double h = 0.1;
  while (true) {
    // If each step converges, lambda runs 0.1, 0.25, 0.475, 0.725, 0.975, 1: h grows to 0.15 and
    // 0.225, then stays at its cap of 0.25, and min trims the last step to land on 1.
    const double lambda_try = std::min(lambda_good + h, 1.0);
    // The attempt changes its argument in place, so it gets a copy; a failed step then leaves good
    // as it was.
    trial = good;
    const NewtonResult r = attempt(trial, lambda_try, 200);
    if (const SolverError* e = r.error()) return base::err(e->to_text());
    if (r.converged()) {
      good.swap(trial);
      lambda_good = lambda_try;
      if (lambda_good >= 1.0) return good;
      h = std::min(1.5 * h, 0.25);
    } else {
      // lambda_good stays put while h shrinks, so repeated failures end the loop: from h = 0.1,
      // the tenth halving gives about 9.8e-5, which is below the limit.
      h /= 2.0;
      if (h < 1e-4) return base::err("source stepping zlyhal pri λ=" + base::fmt_display(lambda_good));
    }
  }
}

base::Result<std::vector<double>> dc_solve_source_stepping(const MnaSystem& sys,
                                                           std::optional<std::span<const double>> guess) {
  return dc_solve_source_stepping_with(sys.n, guess, [&sys](std::span<double> x, double lambda, std::size_t max_iter) {
    return newton_solve_fresh(sys, x, lambda, max_iter);
  });
}

base::Status dc_solve_with_retry(const MnaSystem& sys, std::span<const double> guess, std::size_t max_iter,
                                 NrWorkspace& ws, std::span<double> x) {
  if (guess.size() != x.size()) {
    base::fatal("dc_solve_with_retry: guess of " + std::to_string(guess.size()) + " entries for a solution of " +
                std::to_string(x.size()));
  }
  std::copy(guess.begin(), guess.end(), x.begin());
  const NewtonResult first = newton_solve(sys, x, 1.0, max_iter, kFirstClamp, ws);
  if (const SolverError* e = first.error()) return base::err(e->to_text());
  if (first.converged()) return {};
  // The failed attempt has moved x, so the tighter clamp must start from the guess again.
  std::copy(guess.begin(), guess.end(), x.begin());
  const NewtonResult second = newton_solve(sys, x, 1.0, kSecondIterations, kSecondClamp, ws);
  if (const SolverError* e = second.error()) return base::err(e->to_text());
  if (second.converged()) return {};
  return base::err(SolverError::not_converged().to_text());
}

base::Result<std::vector<double>> dc_solve(const MnaSystem& sys, std::span<const double> guess, std::size_t max_iter) {
  NrWorkspace ws = NrWorkspace::create(sys.n);
  // This gives x the guess's length, which the retry requires.
  std::vector<double> x(guess.begin(), guess.end());
  PELM_TRY(dc_solve_with_retry(sys, guess, max_iter, ws, x));
  return x;
}

std::optional<SolverError> newton_solve_with_retry(const MnaSystem& sys, std::span<double> x, std::size_t max_iter,
                                                   NrWorkspace& ws) {
  // The solver writes its step into ws.scratch, so the starting point is kept in a buffer of
  // its own.
  const std::vector<double> saved(x.begin(), x.end());
  const NewtonResult first = newton_solve(sys, x, 1.0, max_iter, kFirstClamp, ws);
  if (const SolverError* e = first.error()) return *e;
  if (first.converged()) return std::nullopt;
  std::copy(saved.begin(), saved.end(), x.begin());
  const NewtonResult second = newton_solve(sys, x, 1.0, kSecondIterations, kSecondClamp, ws);
  if (const SolverError* e = second.error()) return *e;
  if (second.converged()) return std::nullopt;
  return SolverError::not_converged();
}

}  // namespace solver
