/*
 * Prepares the starting state of a transient run: devices, capacitors, node voltages and input
 * nodes. dc_start compiles the transient form once for the result and again for each gain of the
 * schedule, and each converged solution seeds the next solve. The result keeps a pointer to the
 * circuit, which voltage() uses for look-ups by name.
 */
#include "solver/src/lib/dc_start.h"

#include <array>
#include <optional>
#include <span>
#include <utility>

#include "solver/src/mna/mna_system.h"
#include "solver/src/mna/operating_point.h"

namespace solver {
namespace {

constexpr std::array<double, 9> kGainSteps = {3.0, 10.0, 30.0, 100.0, 300.0, 1000.0, 3000.0, 10000.0, 20000.0};

std::optional<std::size_t> node_of(const Circuit& circuit, const std::string& name) {
  const auto it = circuit.nodes.find(name);
  if (it == circuit.nodes.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::vector<double> dc_gain_schedule(double target) {
  std::vector<double> out;
  // `u > target` is false for a NaN target: every step runs.
  for (double u : kGainSteps) {
    // A target of 500 gives 3, 10, 30, 100, 300, 500. A target equal to a step appears twice, so
    // 1000 ends in 1000, 1000.
    if (!(u > target)) out.push_back(u);
  }
  out.push_back(target);
  return out;
}

base::Result<TransientStart> dc_start(const Circuit& circuit, const ModelOptions& options, double dt) {
  // These devices carry the target gain and are the ones returned, even if the last converged
  // solution came from a lower gain.
  base::Result<CompiledCircuit> compiled = compile_circuit(circuit, options, true);
  PELM_TRY(compiled);
  const std::size_t n = circuit.node_count > 0 ? circuit.node_count - 1 : 0;

  std::optional<std::vector<double>> guess;
  for (double u : dc_gain_schedule(options.opamp_gain)) {
    ModelOptions step = options.clone();
    step.opamp_gain = u;
    base::Result<CompiledCircuit> c = compile_circuit(circuit, step, true);
    // A compile error ends the start at once, whereas a solve that fails merely leaves the guess
    // as it was.
    PELM_TRY(c);
    // Capacitors are open at DC; the inputs rest through their source resistances.
    const MnaSystem sys(std::move(c->devices), n);
    base::Result<std::vector<double>> x = guess ? dc_solve_source_stepping(sys, std::span<const double>(*guess))
                                                : dc_solve_source_stepping(sys, std::nullopt);
    if (x.ok()) guess = std::move(x).take();
  }
  if (!guess) return base::err("DC štart transientu nekonvergoval");

  const std::optional<std::size_t> in1 = node_of(circuit, options.input1);
  // The compiler passes over an input name without a node, but a transient start needs both nodes
  // and refuses here.
  if (!in1) return base::err("model: vstup 1");
  const std::optional<std::size_t> in2 = node_of(circuit, options.input2);
  if (!in2) return base::err("model: vstup 2");

  TransientStart out;
  out.devices = std::move(compiled->devices);
  out.capacitors = std::move(compiled->capacitors);
  out.x = std::move(*guess);
  // At a DC point no current flows through a capacitor, hence one zero per list entry.
  out.cap_currents.assign(out.capacitors.size(), 0.0);
  // Only the address is kept, so the circuit must outlive this record and stay at the same place.
  out.circuit = &circuit;
  out.input1_node = *in1;
  out.input2_node = *in2;
  out.dt = dt;
  return out;
}

double TransientStart::voltage(std::string_view name) const {
  if (circuit == nullptr) return 0.0;
  const auto it = circuit->nodes.find(std::string(name));
  // Unknown names and ground both read 0.0, so a caller cannot tell them apart by the result.
  if (it == circuit->nodes.end() || it->second == 0 || it->second > x.size()) return 0.0;
  return x[it->second - 1];
}

}  // namespace solver
