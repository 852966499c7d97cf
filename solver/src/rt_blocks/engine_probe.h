// Probe steps: one sample of a fresh copy of an engine (the prototype) from a chosen state and
// input vector, reading back the new state and chosen node voltages. Identification routines
// call them repeatedly with perturbed states and inputs to read off discrete state spaces by
// central differences.
//
// The state is the history current of every capacitor companion: blocks in engine order,
// items in block order, one value each. A probe (BlockEngine::probe_step):
//   1. work = a copy of the prototype (every field: node voltages, blocks, devices, counters);
//   2. the histories are loaded from state_in;
//   3. one BlockEngine::step with input a = u[0], input b = 0.0, extra values u[1..];
//   4. the histories are read into state_out and outputs[k] = work.x[context.outputs[k]].
// The injecting probe (probe_step_injected) also sets, between 2 and 3, the injected output
// current `inj` of each target (block, device) to u[inputs + i] (i its position in the target
// list) when that block and device exist and the device is an OpAmp2; other targets are
// skipped. Its step takes u[0] as input a and u[1 .. inputs - 1] as extra values. A fast-path
// block whose injected current changes drops its factorisation and topology cache first (their
// constant right-hand sides hold the prototype's current); an unchanged one keeps them.
//
// Both answer the step's result (false when a block failed its sample); the prototype is never
// changed. The work engine's storage is reused, so probes into the same work engine allocate
// only while it grows. Caller obligations, fatal when broken: state_in and state_out at least
// as long as the histories, u at least one value (with injections at least inputs + targets,
// inputs >= 1), outputs as long as the node list, every output node inside the engine, and a
// work engine other than the prototype.
#pragma once

#include <cstddef>
#include <span>
#include <utility>

#include "solver/src/rt_blocks/block_engine.h"

namespace solver {

struct ProbeContext {
  const BlockEngine& prototype;
  std::span<const std::size_t> outputs;  // engine node numbers (0 is ground)
};

struct InjectProbeContext {
  const BlockEngine& prototype;
  std::span<const std::pair<std::size_t, std::size_t>> injections;  // (block index, device index)
  std::size_t inputs = 1;                                           // ordinary inputs: u[0 .. inputs - 1]
  std::span<const std::size_t> outputs;
};

}  // namespace solver
