// DC start of a network by op-amp gain continuation.
//
// A board with many high-gain op-amps in feedback does not reliably converge when solved at
// the full open-loop gain from nothing, so the DC form is solved at the gains
//   3, 10, 30, 100, 300, 1000, 3000, 10000, 20000, target
// (entries above the target skipped; the target itself always runs, a NaN target runs all
// ten), each solve by source stepping from the last solution that converged. Failed solves
// are not errors as long as one converged: the result is the point of the highest gain that
// did.
//
// Errors: the compiler's texts, "DC štart transientu nekonvergoval" when no solve converged,
// then "model: vstup 1" / "model: vstup 2" for input names that are no node of the circuit.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "base/src/result.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/compile_circuit.h"
#include "solver/src/lib/model_options.h"
#include "solver/src/mna/device.h"

namespace solver {

struct TransientStart {
  std::vector<Device> devices;            // transient form, with the caller's options
  std::vector<CapacitorItem> capacitors;  // of that compilation
  std::vector<double> x;                  // node k at x[k - 1]
  std::vector<double> cap_currents;       // one 0.0 per capacitor
  const Circuit* circuit = nullptr;       // borrowed: the circuit that was compiled
  std::size_t input1_node = 0;
  std::size_t input2_node = 0;
  double dt = 0.0;

  // The voltage of a named node in x: 0.0 for ground, for a name that is no node, and for a
  // node numbered after the start was made (Circuit::node_or_add).
  double voltage(std::string_view name) const;
};

// The op-amp gains of the continuation for a target gain, in solve order.
std::vector<double> dc_gain_schedule(double target);

base::Result<TransientStart> dc_start(const Circuit& circuit, const ModelOptions& options, double dt);

}  // namespace solver
