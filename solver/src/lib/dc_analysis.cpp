/*
 * Solves for a circuit's DC operating point and returns it with voltages by node name. Both
 * solvers check the guess first, then compile and solve through the same helper, and attach names
 * only to the final vector. dc_operating_point makes one attempt, while analysis_driver repeats it
 * over rising gains and carries each converged solution forward.
 */
#include "solver/src/lib/dc_analysis.h"

#include <string>
#include <utility>

#include "base/src/numfmt.h"
#include "solver/src/lib/compile_circuit.h"
#include "solver/src/lib/dc_start.h"
#include "solver/src/mna/operating_point.h"

namespace solver {

namespace {

// Ground has no unknown. The test keeps a default-built circuit with node_count 0 from wrapping
// round to a huge unsigned size.
std::size_t unknowns(const Circuit& circuit) { return circuit.node_count > 0 ? circuit.node_count - 1 : 0; }

OperatingPoint with_names(const Circuit& circuit, std::vector<double> x) {
  OperatingPoint op;
  for (const auto& [name, node] : circuit.nodes) {
    // Node k reads x[k − 1]. A node numbered beyond the vector reads 0.0 rather than past its end.
    op.voltages.emplace(name, node == 0 || node > x.size() ? 0.0 : x[node - 1]);
  }
  op.x = std::move(x);
  return op;
}

base::Status check_guess(const Circuit& circuit, std::optional<std::span<const double>> guess) {
  // Source stepping treats a guess of another length as a violated invariant.
  if (guess && guess->size() != unknowns(circuit)) {
    return base::err("odhad nemá " + std::to_string(unknowns(circuit)) + " hodnôt");
  }
  return {};
}

// The DC solution by source stepping, without the names.
base::Result<std::vector<double>> solve(const Circuit& circuit, const ModelOptions& options,
                                        std::optional<std::span<const double>> guess) {
  base::Result<MnaSystem> sys = dc_system(circuit, options);
  if (!sys.ok()) return std::move(sys).take_error();
  return dc_solve_source_stepping(*sys, guess);
}

}  // namespace

base::Result<MnaSystem> dc_system(const Circuit& circuit, const ModelOptions& options) {
  base::Result<CompiledCircuit> compiled = compile_circuit(circuit, options, false);
  if (!compiled.ok()) return std::move(compiled).take_error();
  return MnaSystem(std::move(compiled->devices), unknowns(circuit));
}

base::Result<OperatingPoint> dc_operating_point(const Circuit& circuit, const ModelOptions& options,
                                                std::optional<std::span<const double>> guess) {
  PELM_TRY(check_guess(circuit, guess));
  base::Result<std::vector<double>> x = solve(circuit, options, guess);
  if (!x.ok()) return std::move(x).take_error();
  return with_names(circuit, std::move(x).take());
}

base::Result<OperatingPoint> analysis_driver(const Circuit& circuit, const ModelOptions& options,
                                             std::optional<std::span<const double>> guess) {
  PELM_TRY(check_guess(circuit, guess));
  std::optional<std::vector<double>> last;  // the solution of the last gain that converged
  std::string error;
  for (double u : dc_gain_schedule(options.opamp_gain)) {
    // The caller's record stays untouched: just the copy gets the trial gain, and the circuit is
    // compiled anew for each step.
    ModelOptions step = options.clone();
    step.opamp_gain = u;
    // A failed step does not discard earlier progress: the next gain starts again from the last
    // solution, or from the caller's guess while there is none.
    const std::optional<std::span<const double>> from = last ? std::optional<std::span<const double>>(*last) : guess;
    base::Result<std::vector<double>> x = solve(circuit, step, from);
    if (x.ok()) {
      last = std::move(x).take();
    } else {
      // Each failure overwrites the text before it. Compile errors land here too, so they carry
      // the gain prefix and do not stop the loop.
      error = "gain " + base::fmt_display(u) + ": " + x.error();
    }
  }
  if (!last) return base::err(std::move(error));
  return with_names(circuit, std::move(*last));
}

}  // namespace solver
