// The fast composite engine: a block engine of the fast board's rows F0–F3 (the closed-form
// section's parts excluded) and the section computed once per frame of `decimation` samples.
//
// Per sample (step): the section's output node is set to the last frame's output extrapolated
// along its last change by k/decimation at phase k (a full frame at phase 0), then the block
// engine steps; at phase 0 the section steps on the engine's new input-node voltage. After
// every step, kick, reset and at construction the section's six nodes are written into the
// engine's node voltages. Stepping allocates nothing.
//
// Errors: the block engine's, "rt_fast: chýba net {name}" for a section node the engine lacks,
// and the section's (FastSection::build).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/src/result.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/model_options.h"
#include "solver/src/rt_blocks/block_engine.h"
#include "solver/src/rt_fast/fast_section.h"

namespace solver {

struct FastEngine {
  BlockEngine engine;
  FastSection section;
  std::uint64_t node_in = 0;  // read by the section
  std::uint64_t node_r = 0;   // written by the section
  std::uint64_t node_r_off = 0;
  std::uint64_t node_z = 0;
  std::uint64_t node_c = 0;
  std::uint64_t node_out = 0;
  std::uint64_t node_w = 0;
  double out_cur = 0.0;   // section output at the latest frame start
  double out_prev = 0.0;  // and at the one before

  // The first four rows of FAST_ENGINE_TABLE built with options_excluding_closed_form(options)
  // at theta 0.5 and max(decimation, 1); the section from the options as given, its step
  // dt × decimation, resting at the engine's input-node voltage.
  static base::Result<FastEngine> create(const Circuit& circuit, const ModelOptions& options, double dt,
                                         std::uint64_t decimation);

  // Rebuilds the block engine for new options and takes the section's new parameters; on any
  // error nothing changes.
  base::Status rebuild(const Circuit& circuit, const ModelOptions& options);

  bool step(double a, double b, std::span<const double> extra);
  bool process(double a, double b) { return step(a, b, {}); }
  bool process_balanced(double x);
  bool process_differential(double x, double extra);

  void reset();
  // The section's clipping node (node_r) moves the section; any other node goes to the engine.
  void kick_node(std::size_t node, double dv);
  double max_step_change() const;
  bool is_finite() const;

 private:
  void write_section_nodes();
};

// The fast composite engine of the board's circuit (FastEngine::create).
base::Result<FastEngine> build_fast_engine(const Circuit& circuit, const ModelOptions& options, double dt,
                                           std::uint64_t decimation);

}  // namespace solver
