// Dense LU with partial pivoting: the solve every Newton iteration falls back on when no
// fixed-pattern factorisation is available or it failed.
//
// Contract: `a` holds an n×n matrix row by row (entry (r, c) at r·n + c), `b` a right-hand
// side of n entries; longer spans are allowed and only the first n·n (n) entries are used,
// shorter ones are a fatal error. On success `b` holds x with A·x = b_in and `a` the factors of
// the row-swapped matrix (U on and above the diagonal, the multipliers below it); on a singular
// matrix both are left partly eliminated.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "solver/src/mna/pivot_elimination.h"
#include "solver/src/mna/solver_error.h"

namespace solver {

// Smallest pivot magnitude the elimination accepts.
inline constexpr double kDenseLuMinPivot = 1e-18;

// A pivot below kDenseLuMinPivot is refused; a pivot that is not a number is not small.
inline constexpr PivotRule kDenseLuPivot{.floor = kDenseLuMinPivot, .floor_passes = true, .nan_passes = true};

// Absent on success; SingularMatrix(i) when the largest candidate pivot of column i is
// below kDenseLuMinPivot (a pivot that is not a number is not small).
[[nodiscard]] std::optional<SolverError> lu_solve_dense(std::span<double> a, std::span<double> b, std::size_t n);

}  // namespace solver
