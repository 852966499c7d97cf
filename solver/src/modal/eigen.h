// Dense eigen-decomposition of a real nonsymmetric matrix, and the inverse of its eigenvector
// matrix: what turns a discrete state matrix into modal form.
//
// Matrices are row-major: entry (r, c) of an n×n matrix at r·n + c. Both routines work on
// private copies, allocate freely, always terminate, and answer nothing instead of failing
// loudly; a slice shorter than n·n is a violated invariant.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "solver/src/mna/pivot_elimination.h"

namespace solver {

// Eigenvalues in deflation order (their positions in the final quasi-triangular matrix), not
// sorted. A real eigenvalue k has im[k] == 0 and a real eigenvector in column k of v. A
// complex-conjugate pair sits at k, k+1 with re[k] == re[k+1], im[k] > 0, im[k+1] == -im[k];
// column k holds the real part a and column k+1 the imaginary part b of the eigenvector of
// re[k] + i·im[k]:  A·a = re·a − im·b,  A·b = im·a + re·b.  Vectors are not normalised.
struct EigenDecomposition {
  std::vector<double> re;
  std::vector<double> im;
  std::vector<double> v;  // n×n, row-major, eigenvectors in columns
  std::size_t n = 0;
};

// Balancing by powers of 2, Householder reduction to Hessenberg form and the shifted
// double-step QR iteration with eigenvector back-substitution. Nothing when an entry of a is
// not finite (or a row or column sum overflows), when the iteration needs more than 100·n
// sweeps, or when a result is not finite. The zero matrix gives zeros and V = I.
std::optional<EigenDecomposition> eigen_real(std::span<const double> a, std::size_t n);

// The pivot rule of lu_inverse: only an exactly zero pivot is refused (a NaN one passes and
// shows in the inverse).
inline constexpr PivotRule kLuInversePivot{.floor = 0.0, .floor_passes = false, .nan_passes = true};

// Inverse by LU with partial pivoting (row-major result). Nothing on an exactly zero pivot or
// a non-finite entry of the inverse.
std::optional<std::vector<double>> lu_inverse(std::span<const double> m, std::size_t n);

}  // namespace solver
