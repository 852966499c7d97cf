/*
 * Solves a dense system in place: elimination updates b along with a, so only back substitution
 * remains.
 */
#include "solver/src/mna/dense_lu.h"

#include <string>

#include "base/src/fatal.h"

namespace solver {

std::optional<SolverError> lu_solve_dense(std::span<double> a, std::span<double> b, std::size_t n) {
  // Dividing avoids overflow: with 64-bit sizes, n = 2^32 would wrap n * n to 0 and pass the next
  // check.
  if (n != 0 && n > a.size() / n) base::fatal("lu_solve_dense: n·n is not addressable");
  if (a.size() < n * n || b.size() < n) {
    base::fatal("lu_solve_dense: matrix of " + std::to_string(a.size()) + " and right-hand side of " +
                std::to_string(b.size()) + " entries for n = " + std::to_string(n));
  }
  if (const auto column = eliminate<Sweep::Below>(a, n, n, kDenseLuPivot, b)) {
    return SolverError::singular_matrix(*column);
  }
  back_substitute<Accumulate::SumFirst, double>(a, n, b);
  return std::nullopt;
}

}  // namespace solver
