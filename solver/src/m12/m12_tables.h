// Block tables of the ten-band twin board, built at first use (thread-safely) and kept for the
// process. X is the corrector input node, Y the back input node and Z the second board input
// that the twin board shares with the 29-band board.
#pragma once

#include <string>
#include <vector>

#include "solver/src/lib/block_spec.h"

namespace solver {

// The whole board (M0, M1 with the corrector load, M2), and one table per network: front M0;
// corrector M1 over X, Z, then list M1; back M2 over Y, Z, then list M2.
const std::vector<BlockSpec>& M12_BOARD_TABLE();
const std::vector<BlockSpec>& M12_FRONT_TABLE();
const std::vector<BlockSpec>& M12_CORRECTOR_TABLE();
const std::vector<BlockSpec>& M12_BACK_TABLE();
// Within the twin corrector the back input Y is represented by 30 kΩ to ground.
const std::vector<LoadSpec>& M12_CORRECTOR_LOADS();

// The name, then the twin board's shared second input Z, then the list.
std::vector<std::string> m12_row_nodes(const std::string& name, const std::vector<std::string>& list);

}  // namespace solver
