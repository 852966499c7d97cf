// A block engine's model about its present state as a multi-input multi-output state space,
// the form the modal models take.
//
// A MimoModel of n states, p inputs and q outputs,
//   next s = x0 + drift + a·(s − x0) + b·u,   y = y0 + c·(s − x0) + d·u,
// is, with δ = s − x0, the StateSpaceMimo of n states, m = p inputs and p = q outputs
//   δ[k+1] = A·δ[k] + B·u[k] + e,   y[k] = y0 + C·δ[k] + D·u[k],   e = drift:
// the same matrices, the inputs' letter p becoming m and the outputs' q becoming p.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>

#include "solver/src/modal_mimo/state_space_mimo.h"
#include "solver/src/rt_blocks/block_engine.h"
#include "solver/src/rt_blocks/engine_records.h"

namespace solver {

// The conversion above; the lists are moved.
StateSpaceMimo to_state_space_mimo(MimoModel model);

// BlockEngine::linearize_with_injections(outputs, extra_inputs, injections, h, g) as a
// StateSpaceMimo: 1 + extra_inputs engine inputs, then one injected op-amp current per
// (block, device) pair, and one output per node. Nothing when the identification gives no
// model. The engine is not changed.
std::optional<StateSpaceMimo> export_block_models(const BlockEngine& engine, std::span<const std::size_t> outputs,
                                                  std::size_t extra_inputs,
                                                  std::span<const std::pair<std::size_t, std::size_t>> injections,
                                                  double h, double g);

}  // namespace solver
