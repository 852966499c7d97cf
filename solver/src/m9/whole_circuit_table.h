// A block table of one block that owns every node a circuit really uses, so that a block
// engine simulates the whole circuit as a single block.
#pragma once

#include <vector>

#include "base/src/result.h"
#include "solver/src/lib/block_spec.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/model_options.h"

namespace solver {

// One row "cesta" (no theta, no loads, not slow) listing, ordered by node index and then by
// name, the names of the nodes that a compiled element or capacitor touches (Bjt, Pmos, Njfet
// and OpAmp their three node fields, OpAmp2 and Gyr four, the others two), and of the options'
// aux inputs and input1 that the circuit knows (input2 is not consulted). Ground is never
// listed. The table is the caller's: built anew on every call. Errors: the compiler's.
base::Result<std::vector<BlockSpec>> m9_block_table(const Circuit& circuit, const ModelOptions& options);

}  // namespace solver
