// Block-table records: the nodes each block of a network owns, the loads added inside it. The
// block engine partitions a compiled network by such a table; the board models write theirs.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace solver {

// A resistor the block engine adds inside a block: from `node` to `target` (empty = ground).
struct LoadSpec {
  std::string node;
  double resistance = 0.0;
  std::string target;
};

// One row of a block table: the nodes one block owns and solves. Rows are used in table
// order and each becomes one block.
struct BlockSpec {
  std::optional<double> theta;  // none: the engine's default
  std::string name;
  std::vector<std::string> nodes;
  std::vector<LoadSpec> loads;
  bool slow = false;  // steps once per decimation frame, with the step times the decimation
  // Solved on its ports (the engine's block reduction) even where the options check the
  // topology: the block then takes neither the fast path nor the topology check.
  bool reduce = false;
};

}  // namespace solver
