// The constants of the fast composite engine's closed-form section, taken from the board's
// own circuit: resistors, capacitors, diodes, op-amps and rails between the section's named
// nodes (the stored FAST_SECTION_NODES; node k below is entry k, "0" is ground).
//
// With G(x, y) the summed resistor conductance between x and y (an error when not positive),
// C(x, y) the summed capacitance (-0.0 when none), D(x, y) the DiodeRs from anode x to
// cathode y, Voff(x) and Vmax(x) of the op-amp driving x and V(x) the rail x of the options:
//   G1 = G(1, 2)    G2 = G(3, 4)    G3 = G(4, 0)    G4 = G(4, 5)    G5 = G(2, 6)   G6 = G(6, 0)
//   G7 = G(8, 9)    G8 = G(9, 10)   G9 = G(11, 12)  G10 = G(12, 10) G11 = G(10, 0)
//   G12 = G(13, 15) G13 = G(16, 15) G14 = G(15, 14) G15 = G(17, 18) G16 = G(18, 19)
//   G17 = G(19, 16) G18 = G(16, 20) G19 = G(20, 21) G20 = G(22, 0)  G21 = G(23, 22)
// The lookups run in this order, the diodes after the resistors of their paths, and the first
// that fails ends the build with its error (see build_closed_form_section).
#pragma once

#include <string_view>

#include "base/src/result.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/model_options.h"
#include "solver/src/rt_fast/diode_section.h"

namespace solver {

struct ClosedFormSection {
  DiodeSection diode_a;  // D(7, 3) + 1/G2
  DiodeSection diode_b;  // D(1, 7) + (1/G1 + 1/G6 + 1/G5)
  DiodeSection diode_c;  // D(8, 5) + (1/G8 + 1/G7)
  DiodeSection diode_d;  // D(5, 11) + (1/G10 + 1/G9)
  DiodeSection diode_e;  // D(22, 14) + 1/G20
  double voff_5 = 0.0;   // Voff(5), V
  double r_4_5 = 0.0;    // 1/G4, Ω
  double r_4_0 = 0.0;    // 1/G3
  double r_2_6_0 = 0.0;  // 1/G6 + 1/G5
  double tau_4_5 = 0.0;  // C(4, 5) / G4, s
  double c_10 = 0.0;     // C(10, 0), F
  double g_10 = 0.0;     // G11 + 1e-9, S
  double voff_13 = 0.0;  // Voff(13)
  double voff_14 = 0.0;  // Voff(14)
  double r_13_15 = 0.0;  // 1/G12
  double r_16_15 = 0.0;  // 1/G13
  double r_15_14 = 0.0;  // 1/G14
  // Node 16 fed by rail 17 through 17-18-19-16 (Ga), rail 21 through 21-20-16 (Gb) and
  // Voff(14) through G13: (Voff(14) G13 + V(21) Gb + V(17) Ga) / (G13 + Ga + Gb).
  double bias_16 = 0.0;
  double vmax_14 = 0.0;    // Vmax(14), V
  double r_22_0 = 0.0;     // 1/G20
  double tau_23_22 = 0.0;  // C(23, 22) / G21 (-0.0 without a capacitor)
  double c_23_22 = 0.0;    // C(23, 22) (-0.0 without a capacitor)
};

// Compiles the circuit with the options, capacitors included, and takes the lookups. Errors:
// the compiler's, then the first failing lookup's ("rt_fast: chýba net {}", "rt_fast: medzi
// uzlami {} a {} nie je odpor", "rt_fast: chýba dióda {}→{}", "rt_fast: chýba OZ s výstupom
// {}", "rt_fast: chýba napájanie {}"). Nothing is left behind on failure.
base::Result<ClosedFormSection> build_closed_form_section(const Circuit& circuit, const ModelOptions& options);

// The volts of the first supply of the options named `rail`, else "rt_fast: chýba napájanie
// {rail}".
base::Result<double> find_supply(const ModelOptions& options, std::string_view rail);

}  // namespace solver
