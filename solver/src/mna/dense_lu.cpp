#include "solver/src/mna/dense_lu.h"

#include <cmath>
#include <string>
#include <utility>

#include "base/src/fatal.h"

namespace solver {

std::optional<SolverError> lu_solve_dense(std::span<double> a, std::span<double> b, std::size_t n) {
  if (n != 0 && n > a.size() / n) base::fatal("lu_solve_dense: n·n is not addressable");
  if (a.size() < n * n || b.size() < n) {
    base::fatal("lu_solve_dense: matrix of " + std::to_string(a.size()) + " and right-hand side of " +
                std::to_string(b.size()) + " entries for n = " + std::to_string(n));
  }
  double* const m = a.data();
  double* const v = b.data();
  for (std::size_t i = 0; i < n; ++i) {
    // Partial pivoting: the first row with the strictly largest magnitude wins, so a NaN
    // candidate never displaces a number and a NaN on the diagonal is never displaced.
    std::size_t t = i;
    double best = std::fabs(m[i * n + i]);
    for (std::size_t r = i + 1; r < n; ++r) {
      const double mag = std::fabs(m[r * n + i]);
      if (mag > best) {
        best = mag;
        t = r;
      }
    }
    if (best < kDenseLuMinPivot) return SolverError::singular_matrix(i);
    if (t != i) {
      for (std::size_t c = 0; c < n; ++c) std::swap(m[i * n + c], m[t * n + c]);
      std::swap(v[i], v[t]);
    }
    const double p = m[i * n + i];
    for (std::size_t l = i + 1; l < n; ++l) {
      const double f = m[l * n + i] / p;
      if (f == 0.0) continue;  // NaN is not 0 and takes part
      for (std::size_t c = i; c < n; ++c) m[l * n + c] -= f * m[i * n + c];
      v[l] -= f * v[i];
    }
  }
  // b[i] = (b[i] − Σ_{j>i} A[i][j]·b[j]) / A[i][i]
  for (std::size_t i = n; i-- > 0;) {
    double s = 0.0;
    for (std::size_t j = i + 1; j < n; ++j) s += m[i * n + j] * v[j];
    v[i] = (v[i] - s) / m[i * n + i];
  }
  return std::nullopt;
}

}  // namespace solver
