// The three networks of the ten-band twin board, built like the 29-band board's: each network
// leaves out the components outside its block table (refs_outside with the rails and the
// further fixed net of the 29-band board), the corrector and back networks take their own
// first input, the shared second input and a 0.01 Ω source.
#pragma once

#include <string>
#include <vector>

#include "solver/src/lib/block_spec.h"
#include "solver/src/lib/model_options.h"
#include "solver/src/m11/model_variant.h"

namespace solver {

// M12_FRONT_TABLE, M12_CORRECTOR_TABLE or M12_BACK_TABLE.
const std::vector<BlockSpec>& m12_block_table(ModelVariant variant);

// The refs of the twin board's components outside the network, sorted byte-wise; built once
// per variant. An unparsable stored netlist is fatal ("netlist").
const std::vector<std::string>& m12_excluded_refs(ModelVariant variant);

// m12_options with the network's excluded list; Front with its linearised transistors.
ModelOptions m12_variant_options(ModelVariant variant);

}  // namespace solver
