// Block-table records of a board network, shared by the board models and the block engine,
// and the network selector of a board.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace solver {

// Which network of a board: the input network, the linear band network, the output network.
enum class ModelVariant : std::uint8_t { Front = 0, Corrector = 1, Back = 2 };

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
};

}  // namespace solver
