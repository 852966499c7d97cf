// Newton workspace: every buffer, setting and counter of the Newton solvers (newton.h) for a
// system of n unknowns, so that an iteration allocates nothing once the workspace exists.
//
// Pattern contract: `pattern` lists the Jacobian positions each assembly clears before it
// stamps. A workspace with a FixedLu must carry a pattern that covers every position the
// factorisation writes, fill included, or stale fill from one iteration would be read by the
// next; install_lu establishes that, so the LU is installed through it and not by assignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "solver/src/mna/fixed_lu.h"

namespace solver {

struct NrWorkspace {
  std::vector<double> jac;      // n*n, row-major
  std::vector<double> res;      // n: the residual, then -f, then the solved right-hand side
  std::vector<double> scratch;  // n: the raw step of the current iteration
  // Ascending Jacobian positions cleared by each assembly; recorded by the first assembly,
  // or set by install_lu.
  std::vector<std::size_t> pattern;
  // Ascending positions covered by the installed factorisation: the nonzero entries of the
  // matrix it was built from and its fill. Empty until install_lu.
  std::vector<std::size_t> lu_pattern;
  std::vector<double> trial;         // n: trial point of the line search
  std::vector<double> limit_memory;  // one per device (assembly.h); empty until initialised
  std::optional<FixedLu> lu;
  std::uint64_t iterations = 0;   // Newton iterations, cumulative
  std::uint64_t lu_failures = 0;  // FixedLu solves that fell back to the dense LU, cumulative
  double tol = 1e-7;              // convergence bound on the largest raw step entry
  std::uint64_t evals = 0;        // evaluation count, cumulative
  std::uint64_t eval_budget = std::numeric_limits<std::uint64_t>::max();  // stop once evals reaches it
  // Largest raw step entry of the last iteration when that step was applied in full, +inf
  // otherwise (and at the start of every solve).
  double last_step = std::numeric_limits<double>::infinity();
  bool verbose = false;  // iteration trace on standard error
  bool limit = false;    // assemble with the limiting memory

  // jac, res, scratch and trial zero-filled; the pattern's storage is reserved for n*n
  // positions so that recording it does not allocate.
  static NrWorkspace create(std::size_t n);

  std::size_t size() const { return res.size(); }

  // lu_pattern <- sorted, duplicate-free union of the positions of the entries of jm that are
  // not zero (NaN counts as not zero) and lu.pattern(); pattern <- lu_pattern joined with the
  // old pattern; lu replaces the previous factorisation. lu.n different from the workspace's
  // n, or jm shorter than n*n, is a fatal error.
  void install_lu(FixedLu new_lu, std::span<const double> jm);
};

}  // namespace solver
