// Zero-filled storage for the four matrices of a block split into n port nodes and m internal
// nodes: the port-port, port-internal, internal-internal and internal-port couplings.
#pragma once

#include <cstddef>
#include <vector>

namespace solver {

// Row-major f64 matrices, in this order: n*n, n*m, m*m and m*n entries.
struct BlockMatrices {
  std::vector<double> nn;
  std::vector<double> nm;
  std::vector<double> mm;
  std::vector<double> mn;
};

BlockMatrices zero_block_matrices(std::size_t n, std::size_t m);

}  // namespace solver
