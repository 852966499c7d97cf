// eigen_real with an explicit sweep budget, so that the budget's exhaustion can be exercised
// on matrices that do converge given the normal budget.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "solver/src/modal/eigen.h"

namespace solver::detail {

// As eigen_real, with at most sweeps_per_state·n QR sweeps for the whole matrix
// (eigen_real passes 100).
std::optional<EigenDecomposition> eigen_real_budget(std::span<const double> a, std::size_t n,
                                                    std::size_t sweeps_per_state);

}  // namespace solver::detail
