// The two block-engine operations the board engines need beyond construction and stepping:
// re-applying changed settings to a running network, and reducing the all-linear corrector
// network to a discrete state space. Both keep the engine's rate, decimation and theta.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "base/src/result.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/model_options.h"
#include "solver/src/m11/block_spec.h"
#include "solver/src/modal/state_space.h"
#include "solver/src/rt_blocks/block_engine.h"

namespace pelm {

// The network recompiled under `options`. On failure the engine is left as it was. The
// current form builds the network afresh (a new DC start) and carries each block's
// topology-cache capacity and region-walk limit over; the network restarts from the new
// operating point.
base::Status rebuild_network(solver::BlockEngine& engine, const solver::Circuit& circuit,
                             const solver::ModelOptions& options, std::span<const solver::BlockSpec> table);

// The state space of an all-linear network from its first input to the voltage of `node`
// (an index into x; out of range is fatal), the states being the history currents of all
// reactive items in block order; nothing when a block is not linear. The engine is left
// unchanged. Found by probing a copy one sample at a time: from a zero state with zero input
// (twice, so that both input samples of the probe are zero), from each unit state, and from
// a zero state with a unit input.
std::optional<solver::StateSpace> linearize_network(const solver::BlockEngine& engine, std::size_t node);

}  // namespace pelm
