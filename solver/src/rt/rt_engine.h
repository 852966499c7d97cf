// A whole compiled network simulated as one nodal system per sample, with the block engine's
// theta-method companions, predictor and line-search Newton but none of its refinements (no
// single-step acceptance, region walk, topology cache, evaluation budget, input interpolation
// or fallback Newton).
//
// Unknowns: only the circuit nodes some device, capacitor or input touches, in increasing
// circuit-node order (node_map: circuit node -> 0 for ground, unknown + 1, or kNotInSystem).
// Inputs are Norton drives: the compiled input resistors (1 / input_r and 1 / the aux input
// resistances, to ground) plus one Isrc per input carrying value / resistance, so a value is
// the input's open-circuit voltage.
//
// Per sample (rt_step) the levels are: the full step from the prediction 2 x - x_prev2; a
// retry from x_prev with twice the iteration limit; two, then four sub-steps with every input
// at its full value; each ends by *finish*, which refuses a non-finite change (the engine is
// then restored and the sample counts as failed). A sample that fails at every level leaves x,
// the histories and the companions as they were at its start. Stepping allocates nothing.
//
// Rebuild (build): the network is compiled and numbered anew and the solution carried over by
// circuit node. When the numbering, the device and capacitor counts are unchanged and the
// present factorisation covers the new Jacobian (every nonzero at x and every position the new
// devices can stamp), only the devices are replaced: factorisation, solution and histories
// stay. Otherwise the system is rebuilt at the carried-over solution with a new factorisation
// and at-rest histories. A build that fails changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/src/result.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/model_options.h"
#include "solver/src/mna/device.h"
#include "solver/src/mna/mna_system.h"
#include "solver/src/mna/nr_workspace.h"
#include "solver/src/rt_blocks/block.h"

namespace solver {

// node_map entry of a circuit node that no device, capacitor or input touches.
inline constexpr std::size_t kNotInSystem = std::numeric_limits<std::size_t>::max();

// Largest disagreement of the analytic Jacobian with forward differences of the residual.
struct JacobianCheck {
  double max_rel_error = 0.0;  // 0 when no entry differs by more than 1e-7
  std::size_t row = 0;         // 1-based
  std::size_t column = 0;      // 1-based
  double analytic = 0.0;
  double numeric = 0.0;
};

// Cost of one assembly and of one factor-and-solve, in microseconds per call.
struct SolverTiming {
  double assembly_us = 0.0;
  double solve_us = 0.0;
  std::size_t unknowns = 0;
  std::size_t pattern_entries = 0;
  std::size_t devices = 0;
};

struct RtEngine {
  MnaSystem system;                      // compiled devices, companions, input sources; no port model
  NrWorkspace workspace;                 // with the network's FixedLu; limit on
  std::vector<ReactiveItem> reactive;    // one per capacitor, capacitor order
  std::vector<double> saved_histories;   // h of every item at the start of the sample
  std::vector<std::size_t> aux_sources;  // device index of each aux input's Isrc, option order
  std::vector<double> aux_resistances;   // Ω, from the options; a missing entry counts as 100
  double input_r = 100.0;                // Ω, source resistance of the two inputs, from the options
  std::vector<double> x;
  std::vector<double> x_prev2;  // one sample before x_prev (predictor)
  std::vector<double> x_prev;   // solution at the start of the sample
  std::vector<double> x_init;   // restored by reset
  std::vector<std::size_t> node_map;
  NodeMap node_names;  // net name -> circuit node (the circuit's map)
  std::size_t input1_source = 0;
  std::size_t input2_source = 0;
  double dt = 0.0;
  double theta = 0.5;
  std::uint64_t newton_iter_limit = 20;
  double single_step_max = 30.0;
  std::uint64_t samples = 0;
  std::uint64_t retries = 0;
  std::uint64_t failures = 0;
  double noise_amplitude = 0.0;
  std::uint64_t noise_state = 0x2545f4914f6cdd1dULL;
  double last_change = std::numeric_limits<double>::infinity();
  bool predictor = true;

  // DC start, then build. Errors: those of dc_start and of build.
  static base::Result<RtEngine> create(const Circuit& circuit, const ModelOptions& options, double dt, double theta);
  static base::Result<RtEngine> create_trapezoid(const Circuit& circuit, const ModelOptions& options, double dt) {
    return create(circuit, options, dt, 0.5);
  }

  // (Re)builds the system for the circuit and options (see the file comment). Errors: the
  // compiler's texts, "model: vstup 1", "model: vstup 2", "model: aux", "FixedLu: singulárny
  // Jacobián"; the engine is then unchanged.
  base::Status build(const Circuit& circuit, const ModelOptions& options);

  bool process(double in1, double in2);
  bool process_differential(double x_in);                // (x / 2, -x / 2)
  bool process_differential_aux(double x_in, double v);  // (x / 2, -x / 2), aux value [v]
  // Back to x_init with at-rest histories; device values stay.
  void reset();

  std::optional<std::size_t> node_index(std::string_view name) const;
  // 0.0 for an unknown name, ground and a node outside the system.
  double node_voltage(std::string_view name) const;
  // The voltage of circuit node k: 0.0 for ground, for a node outside the system or beyond
  // the numbering.
  double voltage_of(std::size_t k) const;
  // The byte-wise first name of circuit node k; empty when it has none.
  std::string node_name(std::size_t k) const;
  // The name of the first circuit node numbered as 1-based unknown k; empty when none.
  std::string unknown_name(std::size_t k) const;
  bool is_finite() const;
  // (1-based index, |dx|) of the first largest entry of the last Newton step; (0, 0.0) when
  // no entry is above 0.
  std::pair<std::size_t, double> largest_step() const;
  // count assemblies at x and count factor-and-solves of a copy of the Jacobian, timed;
  // count 0 reports zero times.
  SolverTiming benchmark(std::uint64_t count);

  // The levels' building blocks.
  bool newton_substeps(std::uint64_t factor, std::uint64_t limit);
  void commit_histories();
  void set_substep_factor(std::size_t k);
  void restore();  // x = x_prev, limiting memory at x_prev, histories and full-step companions
  // last_change and, when asked, the history commit; a non-finite change restores the engine,
  // counts a failure, sets last_change = +inf and answers false.
  bool accept(bool commit);
};

// One sample with inputs in1, in2 and aux values extra (0.0 beyond the list).
bool rt_step(RtEngine& e, double in1, double in2, std::span<const double> extra);

// Forward differences (step (|x_i| + 1)·1e-6) of the residual at x, histories driven, against
// the stamped Jacobian; relative errors only where the difference exceeds 1e-7.
JacobianCheck check_jacobian(RtEngine& e);

}  // namespace solver
