// The circuit compiler: a numbered Circuit and a ModelOptions record become the Device list
// the solver stamps and the list of linear capacitances the block engine integrates.
//
// Each component's part text selects its kind (part_kind.h); the kind's rule looks up the
// nodes of the pins it needs (a missing one leaves the component, or that section or
// transistor, out) and appends its devices. After the components come the supply rails
// (while supplies_on), the two signal inputs and the auxiliary inputs.
//
// Two forms: the transient form (include_capacitors true) lists every capacitance and makes
// each input a resistor to ground that the engine drives; the DC form leaves capacitors open
// (the listed ones shorted) and makes the inputs voltage sources behind their resistance.
//
// Errors (the first failing component ends the compile; nothing partial is returned):
//   "{ref}: hodnota '{value}'"               value text unreadable and no override
//   "{ref}: chýba vnútorný uzol"             internal node of an inductor or coil missing
//   "{ref}: chýba vnútorný uzol sekcie {o}"  internal node of an op-amp section missing
//   "{ref}: {part} bez kompenzačného C"      compensated macro op-amp without its capacitor
//   "{ref}: bez kompenzačného C"             externally compensated op-amp without pin-12 C
// The compiler keeps no state; equal inputs give equal results.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "base/src/result.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/model_options.h"
#include "solver/src/mna/device.h"

namespace solver {

// A linear capacitance between nodes a and b (0 = ground).
struct CapacitorItem {
  std::size_t a = 0;
  std::size_t b = 0;
  double c = 0.0;  // F
};

struct CompiledCircuit {
  std::vector<Device> devices;            // in creation order
  std::vector<CapacitorItem> capacitors;  // in creation order; empty in the DC form
};

base::Result<CompiledCircuit> compile_circuit(const Circuit& circuit, const ModelOptions& options,
                                              bool include_capacitors);

// The two halves of a potentiometer's track of `track` ohms (its value times its tolerance
// factor) at wiper position 0..1, pin 1 to the wiper and the wiper to pin 3, as the compiler
// makes them: the position clamped to [1e-6, 0.999999] so both stay finite, then
// r1 = track · p and r2 = track · (1 − p).
struct PotHalves {
  double r1 = 0.0;
  double r2 = 0.0;
};
PotHalves potentiometer_halves(double track, double position);

// The track of potentiometer `ref` in the circuit under `options`: its value (or override)
// times its tolerance factor. Errors: the compiler's value error, "{ref}: nie je v obvode"
// when the netlist has no such component.
base::Result<double> potentiometer_track(const Circuit& circuit, const ModelOptions& options, std::string_view ref);

// An inductance l between a and b through internal node x: l <= 0 is a 1 mOhm short plus
// 1 S from x to ground; l > 0 a gyrator of 1 mS to x, loaded (transient form only) by
// l * 1e-6 F on x, which presents C / g^2 = l between a and b.
void push_inductor(std::vector<Device>& devices, std::vector<CapacitorItem>& capacitors, bool include_capacitors,
                   std::size_t a, std::size_t b, std::size_t x, double l);

}  // namespace solver
