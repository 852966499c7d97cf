/*
 * Sizes the buffers of a Newton solve for n unknowns and installs a new factorisation, replacing
 * lu_pattern with the positions it covers plus the nonzeros of the given matrix, and widening
 * pattern by the same positions.
 */
#include "solver/src/mna/nr_workspace.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/src/fatal.h"

namespace solver {

NrWorkspace NrWorkspace::create(std::size_t n) {
  NrWorkspace ws;
  ws.jac.assign(n * n, 0.0);
  ws.res.assign(n, 0.0);
  ws.scratch.assign(n, 0.0);
  ws.trial.assign(n, 0.0);
  ws.pattern.reserve(n * n);
  return ws;
}

void NrWorkspace::install_lu(FixedLu new_lu, std::span<const double> jm) {
  const std::size_t n = size();
  if (new_lu.n != n) {
    base::fatal("NrWorkspace::install_lu: factorisation of order " + std::to_string(new_lu.n) + " for a workspace of " +
                std::to_string(n) + " unknowns");
  }
  if (jm.size() < n * n) {
    base::fatal("NrWorkspace::install_lu: matrix of " + std::to_string(jm.size()) +
                " entries for n = " + std::to_string(n));
  }
  std::vector<std::size_t> covered = new_lu.pattern();
  for (std::size_t p = 0; p < n * n; ++p) {
    // A NaN entry counts as nonzero here, -0.0 as zero.
    if (!(jm[p] == 0.0)) covered.push_back(p);
  }
  std::sort(covered.begin(), covered.end());
  covered.erase(std::unique(covered.begin(), covered.end()), covered.end());

  // Earlier positions stay in pattern even when the new factorisation does not cover them: covered
  // {0, 3} joined with pattern {3, 4} gives {0, 3, 4}.
  std::vector<std::size_t> joined = covered;
  joined.insert(joined.end(), pattern.begin(), pattern.end());
  std::sort(joined.begin(), joined.end());
  joined.erase(std::unique(joined.begin(), joined.end()), joined.end());

  lu_pattern = std::move(covered);
  pattern = std::move(joined);
  lu = std::move(new_lu);
}

}  // namespace solver
