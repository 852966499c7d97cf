// The network selector of the 29-band board.
#pragma once

#include <cstdint>

namespace solver {

// Which network of a board: the input network, the linear band network, the output network.
enum class ModelVariant : std::uint8_t { Front = 0, Corrector = 1, Back = 2 };

}  // namespace solver
