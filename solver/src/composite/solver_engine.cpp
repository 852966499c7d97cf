/*
 * Forwards each operation to the one engine held in the variant. Most functions try the RtEngine
 * first and otherwise use the block engine without a null check, relying on the variant having
 * just these two kinds. A third kind would need a branch in each of them.
 */
#include "solver/src/composite/solver_engine.h"

#include "base/src/fatal.h"

namespace solver {

std::optional<std::size_t> SolverEngine::node_index(std::string_view name) const {
  if (const RtEngine* rt = as_rt()) return rt->node_index(name);
  return as_blocks()->node_index(name);
}

double SolverEngine::node_voltage(std::string_view name) const {
  if (const RtEngine* rt = as_rt()) return rt->node_voltage(name);
  return as_blocks()->node_voltage(name);
}

double SolverEngine::voltage_at(std::size_t k) const {
  if (const RtEngine* rt = as_rt()) return rt->voltage_of(k);
  const BlockEngine& e = *as_blocks();
  if (k >= e.x.size()) base::fatal("SolverEngine: uzol mimo číslovania");
  return e.x[k];
}

bool SolverEngine::step(double a, double b, std::span<const double> extra) {
  if (RtEngine* rt = as_rt()) return rt_step(*rt, a, b, extra);
  return as_blocks()->step(a, b, extra);
}

base::Status SolverEngine::rebuild(const Circuit& circuit, const ModelOptions& options) {
  if (RtEngine* rt = as_rt()) return rt->build(circuit, options);
  // The options may change but the partition does not, so the table stored at construction is
  // passed again.
  Blocks& b = std::get<Blocks>(kind);
  return b.engine.rebuild(circuit, options, b.table);
}

void SolverEngine::set_symmetric_jfet(bool on) {
  if (BlockEngine* e = as_blocks())
    for (Block& block : e->blocks) block.system.symmetric_jfet = on;
}

std::uint64_t SolverEngine::failures() const {
  if (const RtEngine* rt = as_rt()) return rt->failures;
  return as_blocks()->sum_failures();
}

void SolverEngine::set_noise(bool on, std::uint64_t seed) {
  if (BlockEngine* e = as_blocks()) return e->set_noise(on, seed);
  RtEngine* rt = as_rt();
  rt->noise_amplitude = on ? 1.0 : 0.0;
  // Setting the lowest bit keeps the state nonzero: seed 0 starts from 1, while seeds 6 and 7 both
  // start from 7.
  rt->noise_state = seed | 1u;
}

std::size_t SolverEngine::reactive_count() const {
  const BlockEngine* e = as_blocks();
  return e == nullptr ? 0 : e->count_reactive_items();
}

}  // namespace solver
