/*
 * Runs one trial sample on a scratch engine and reads back what it did. Both entry points share
 * the same path: load checks the buffers, copies the prototype and puts in the chosen histories,
 * the work engine is stepped once, and read copies out the results. The injecting variant alters
 * op-amp currents between loading and stepping, so the copy cannot undo them.
 */
#include "solver/src/rt_blocks/engine_probe.h"

#include <cstddef>
#include <span>

#include "base/src/fatal.h"
#include "solver/src/rt_blocks/block_engine.h"

namespace solver {
namespace {

// Steps 1 and 2: work = prototype with the histories of state_in.
void load(const BlockEngine& prototype, BlockEngine& work, std::span<const double> state_in,
          std::span<const double> state_out, std::span<const std::size_t> outputs, std::span<const double> out) {
  if (&work == &prototype) base::fatal("BlockEngine::probe_step: the work engine is the prototype");
  const std::size_t n = prototype.count_reactive_items();
  // The size of state_out is checked here, ahead of the step, because read later writes it without
  // a bound. Longer spans are accepted and their surplus entries stay untouched.
  if (state_in.size() < n || state_out.size() < n)
    base::fatal("BlockEngine::probe_step: state shorter than the histories");
  if (out.size() < outputs.size()) base::fatal("BlockEngine::probe_step: output buffer shorter than the node list");
  for (const std::size_t k : outputs) {
    if (k >= prototype.x.size()) base::fatal("BlockEngine::probe_step: output node beyond the engine");
  }
  // The copy has to come before the histories, since it overwrites every item.h.
  work = prototype;
  std::size_t i = 0;
  for (Block& blk : work.blocks) {
    for (ReactiveItem& item : blk.reactive) item.h = state_in[i++];
  }
}

// Step 4.
void read(const BlockEngine& work, std::span<double> state_out, std::span<const std::size_t> outputs,
          std::span<double> out) {
  std::size_t i = 0;
  for (const Block& blk : work.blocks) {
    for (const ReactiveItem& item : blk.reactive) state_out[i++] = item.h;
  }
  for (std::size_t k = 0; k < outputs.size(); ++k) out[k] = work.x[outputs[k]];
}

}  // namespace

bool BlockEngine::probe_step(const ProbeContext& context, BlockEngine& work, std::span<const double> state_in,
                             std::span<const double> u, std::span<double> state_out, std::span<double> outputs) {
  if (u.empty()) base::fatal("BlockEngine::probe_step: no input value");
  load(context.prototype, work, state_in, state_out, context.outputs, outputs);
  const bool ok = work.step(u[0], 0.0, u.subspan(1));
  // The results are read even after a failed step, so the caller must look at the returned flag
  // before using them.
  read(work, state_out, context.outputs, outputs);
  return ok;
}

bool BlockEngine::probe_step_injected(const InjectProbeContext& context, BlockEngine& work,
                                      std::span<const double> state_in, std::span<const double> u,
                                      std::span<double> state_out, std::span<double> outputs) {
  const std::size_t n = context.inputs;
  // Zero inputs must be refused, as n - 1 below would wrap around. With 3 inputs and 2 injections,
  // u needs 5 values: u[0] to u[2] are inputs, u[3] and u[4] currents.
  if (n == 0 || u.size() < n + context.injections.size()) {
    base::fatal("BlockEngine::probe_step_injected: input vector shorter than the inputs and targets");
  }
  load(context.prototype, work, state_in, state_out, context.outputs, outputs);
  for (std::size_t i = 0; i < context.injections.size(); ++i) {
    const auto [block, device] = context.injections[i];
    if (block >= work.blocks.size()) continue;
    Block& blk = work.blocks[block];
    if (device >= blk.system.devices.size()) continue;
    OpAmp2* op = blk.system.devices[device].get_if<OpAmp2>();
    if (op == nullptr || op->inj == u[n + i]) continue;
    op->inj = u[n + i];
    // A fast-path block keeps its constant right-hand side (the injected current included)
    // with each factorisation and topology-cache slot; those of the prototype would hide the
    // new current.
    if (blk.fast_path) {
      blk.factors_valid = false;
      blk.cache_filled = 0;
      blk.cache_next = 0;
    }
  }
  // The count n - 1 keeps the injected currents at the end of u from being passed on as extra
  // inputs.
  const bool ok = work.step(u[0], 0.0, u.subspan(1, n - 1));
  read(work, state_out, context.outputs, outputs);
  return ok;
}

}  // namespace solver
