#include "solver/src/mna/newton.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "base/src/env.h"
#include "base/src/fatal.h"
#include "solver/src/mna/assembly.h"
#include "solver/src/mna/dense_lu.h"
#include "solver/src/mna/newton_trace.h"

namespace solver {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

void check_sizes(const MnaSystem& sys, std::span<const double> x, double max_step, const NrWorkspace& ws,
                 const char* who) {
  const std::size_t n = sys.n;
  if (x.size() != n || ws.res.size() != n || ws.scratch.size() != n || ws.trial.size() != n || ws.jac.size() != n * n) {
    base::fatal(std::string(who) + ": solution of " + std::to_string(x.size()) + " and workspace of " +
                std::to_string(ws.res.size()) + " entries for a system of " + std::to_string(n) + " unknowns");
  }
  if (ws.lu && ws.lu->n != n) base::fatal(std::string(who) + ": factorisation of another order than the system");
  if (!(max_step >= 0.0)) base::fatal(std::string(who) + ": step clamp below 0 or not a number");
}

// J and f at x: with the limiting memory when limiting is on (and a pattern exists), else the
// pattern assembly. The limited flag of the stamping, false without limiting.
bool assemble(const MnaSystem& sys, std::span<const double> x, double lambda, NrWorkspace& ws) {
  return assemble_limited(sys, x, ws.limit ? &ws.limit_memory : nullptr, lambda, ws.jac, ws.res, ws.pattern);
}

void negate(std::span<double> v) {
  for (double& e : v) e = -e;
}

// With -f in res and J in jac: the raw step into scratch. The FixedLu solves in place and its
// solution is mapped back through its order lists; without one, or when it fails, the system
// is reassembled in full at x without limiting and solved by the dense LU.
std::optional<SolverError> solve_step(const MnaSystem& sys, std::span<const double> x, double lambda, NrWorkspace& ws) {
  const std::size_t n = sys.n;
  if (ws.lu) {
    const FixedLu& lu = *ws.lu;
    if (lu.solve(ws.jac, ws.res) == LuStatus::Ok) {
      for (std::size_t i = 0; i < n; ++i) ws.scratch[lu.col_order[i]] = ws.res[lu.row_order[i]];
      return std::nullopt;
    }
    ws.lu_failures += 1;
  }
  (void)assemble_full(sys, x, lambda, ws.jac, ws.res);
  negate(ws.res);
  if (auto err = lu_solve_dense(ws.jac, ws.res, n)) return err;
  std::copy(ws.res.begin(), ws.res.end(), ws.scratch.begin());
  return std::nullopt;
}

bool holds_nan(std::span<const double> v) {
  return std::any_of(v.begin(), v.end(), [](double e) { return std::isnan(e); });
}

// Largest |v[i]|, non-numbers skipped; 0 for an empty span.
double max_abs(std::span<const double> v) {
  double m = 0.0;
  for (const double e : v) {
    const double a = std::fabs(e);
    if (a > m) m = a;
  }
  return m;
}

// 0-based position of the first entry with the largest magnitude (0 for an empty span).
std::size_t arg_max_abs(std::span<const double> v) {
  std::size_t k = 0;
  double m = -1.0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double a = std::fabs(v[i]);
    if (a > m) {
      m = a;
      k = i;
    }
  }
  return k;
}

double sum_squares(std::span<const double> v) {
  double s = 0.0;
  for (const double e : v) s += e * e;
  return s;
}

}  // namespace

NewtonResult newton_solve(const MnaSystem& sys, std::span<double> x, double lambda, std::size_t max_iter,
                          double max_step, NrWorkspace& ws) {
  check_sizes(sys, x, max_step, ws, "newton_solve");
  const std::size_t n = sys.n;
  const std::span<const double> dx(ws.scratch);
  ws.last_step = kInf;
  double damping = 1.0;
  double prev_applied = kInf;
  for (std::size_t it = 0; it < max_iter; ++it) {
    if (ws.evals >= ws.eval_budget) return {false};
    ws.evals += 2;
    ws.iterations += 1;

    (void)assemble(sys, x, lambda, ws);
    negate(ws.res);
    if (auto err = solve_step(sys, x, lambda, ws)) return {*err};
    // A NaN anywhere in the step: neither converged nor applied.
    if (holds_nan(dx)) {
      ws.last_step = kInf;
      return {false};
    }

    double applied = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double s = std::clamp(damping * dx[i], -max_step, max_step);
      x[i] += s;
      applied = std::max(applied, std::fabs(s));
    }
    const double raw = max_abs(dx);
    ws.last_step = (max_step >= raw && damping >= 1.0) ? raw : kInf;
    if (ws.verbose && it < 30) write_trace(newton_iteration_line(it, applied, damping, x, nr_trace_nodes(n)));
    if (raw < ws.tol) return {true};

    if (it >= 9 && applied > 0.9 * prev_applied) {
      damping = std::max(0.6 * damping, 0.05);
    } else if (applied < 0.3 * prev_applied) {
      damping = std::min(1.5 * damping, 1.0);
    }
    prev_applied = applied;

    if (ws.verbose && it + 1 == max_iter) {
      const std::size_t k = arg_max_abs(dx);
      const double dk = n > 0 ? dx[k] : 0.0;
      const double vk = n > 0 ? x[k] : 0.0;
      write_trace(newton_stuck_line(applied, damping, k + 1, dk, vk));
    }
  }
  return {false};
}

NewtonResult newton_solve_line_search(const MnaSystem& sys, std::span<double> x, double lambda, std::size_t max_iter,
                                      double max_step, NrWorkspace& ws) {
  check_sizes(sys, x, max_step, ws, "newton_solve_line_search");
  const std::size_t n = sys.n;
  const std::span<double> dx(ws.scratch);
  const std::span<double> trial(ws.trial);
  ws.last_step = kInf;
  bool limited = assemble(sys, x, lambda, ws);
  ws.evals += 1;
  double f0 = sum_squares(ws.res);
  for (std::size_t it = 0; it < max_iter; ++it) {
    if (ws.evals >= ws.eval_budget) return {false};
    ws.evals += 1;
    ws.iterations += 1;

    negate(ws.res);
    if (auto err = solve_step(sys, x, lambda, ws)) return {*err};
    // A NaN anywhere in the step: neither converged nor applied.
    if (holds_nan(dx)) {
      ws.last_step = kInf;
      return {false};
    }
    const double raw = max_abs(dx);
    for (double& d : dx) d = std::clamp(d, -max_step, max_step);
    if (raw < ws.tol && !limited) return {true};

    // Backtracking: sufficient decrease F <= (1 - 1e-4 alpha) F0, or F below 1e-30.
    double alpha = 1.0;
    double f = 0.0;
    for (int t = 0; t < 7; ++t) {
      if (t > 0 && ws.evals >= ws.eval_budget) return {false};
      for (std::size_t i = 0; i < n; ++i) trial[i] = x[i] + alpha * dx[i];
      limited = assemble(sys, trial, lambda, ws);
      ws.evals += 1;
      f = sum_squares(ws.res);
      if (f < 1e-30 || f <= (1.0 - 1e-4 * alpha) * f0) break;
      alpha *= 0.5;  // after seven rejections the seventh point (1/64) stands and alpha is 1/128
    }

    if (ws.verbose && it < 40) {
      write_trace(line_search_iteration_line(it, raw, alpha, std::sqrt(f0), std::sqrt(f), trial, nr_trace_nodes(n)));
    }
    std::copy(trial.begin(), trial.end(), x.begin());
    ws.last_step = (alpha >= 1.0 && !limited && raw <= max_step) ? raw : kInf;
    if (ws.verbose && it + 1 == max_iter) {
      const std::size_t k = arg_max_abs(dx);
      const double dk = n > 0 ? dx[k] : 0.0;
      const double vk = n > 0 ? x[k] : 0.0;
      write_trace(line_search_stuck_line(raw, std::sqrt(f), k + 1, dk, vk));
    }
    f0 = f;
  }
  return {false};
}

NewtonResult newton_solve_fresh(const MnaSystem& sys, std::span<double> x, double lambda, std::size_t max_iter) {
  NrWorkspace ws = NrWorkspace::create(sys.n);
  ws.verbose = base::env_present("DROVEN_VERBOSE");
  return newton_solve(sys, x, lambda, max_iter, 1.0, ws);
}

}  // namespace solver
