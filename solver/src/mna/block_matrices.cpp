/*
 * Sizes four matrices from the port and internal counts; with m = 0 only nn has entries.
 */
#include "solver/src/mna/block_matrices.h"

namespace solver {

BlockMatrices zero_block_matrices(std::size_t n, std::size_t m) {
  return BlockMatrices{
      .nn = std::vector<double>(n * n, 0.0),
      .nm = std::vector<double>(n * m, 0.0),
      .mm = std::vector<double>(m * m, 0.0),
      .mn = std::vector<double>(m * n, 0.0),
  };
}

}  // namespace solver
