/*
 * Hands a block engine's linearised model over as a multi-input multi-output state space. The
 * engine produces the model, and the conversion moves its lists and relabels its counts without
 * recomputing a number; an engine that yields no model gives an empty result.
 */
#include "solver/src/rt_export/block_models.h"

#include <cstddef>
#include <optional>
#include <span>
#include <utility>

#include "solver/src/modal_mimo/state_space_mimo.h"
#include "solver/src/rt_blocks/block_engine.h"
#include "solver/src/rt_blocks/engine_records.h"

namespace solver {

StateSpaceMimo to_state_space_mimo(MimoModel model) {
  StateSpaceMimo ss;
  ss.a = std::move(model.a);
  ss.b = std::move(model.b);
  ss.c = std::move(model.c);
  ss.d = std::move(model.d);
  ss.e = std::move(model.drift);
  ss.x0 = std::move(model.x0);
  ss.y0 = std::move(model.y0);
  ss.n = model.n;
  // The letters cross: a model with p = 2 and q = 3 becomes m = 2 and p = 3. Copying p to p would
  // swap inputs and outputs.
  ss.m = model.p;  // inputs
  ss.p = model.q;  // outputs
  return ss;
}

std::optional<StateSpaceMimo> export_block_models(const BlockEngine& engine, std::span<const std::size_t> outputs,
                                                  std::size_t extra_inputs,
                                                  std::span<const std::pair<std::size_t, std::size_t>> injections,
                                                  double h, double g) {
  std::optional<MimoModel> model = engine.linearize_with_injections(outputs, extra_inputs, injections, h, g);
  if (!model) return std::nullopt;
  return to_state_space_mimo(std::move(*model));
}

}  // namespace solver
