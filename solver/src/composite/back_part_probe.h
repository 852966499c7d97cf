// The modal surrogate of a composite's network B: its block engine probed about the present
// state, with every soft-limited op-amp output stage opened into a Lur'e channel.
//
// The probe's outputs are the stored probe nodes (return, output 1, output 2), then per
// limited op-amp its output and internal node; its inputs are the drive, one extra input (A's
// link node), then the op-amps' injected output currents. The surrogate has two inputs and
// three outputs, as CompositeModel::install_modal expects.
#pragma once

#include "base/src/result.h"
#include "solver/src/modal_mimo/modal_lure.h"
#include "solver/src/rt_blocks/block_engine.h"

namespace solver {

// Errors: the first probe name missing from the engine ("chýba net {name}"), "zadná časť:
// sonda zlyhala (spätné väzby?)" when the probing identifies no model, then ModalLure's.
// The engine is not changed.
base::Result<ModalLure> probe_back_part(const BlockEngine& engine);

}  // namespace solver
