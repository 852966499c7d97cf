// Ready option records of the library's other board models; each call builds a new record
// that compile_circuit can use with the board's netlist.
//
// The 12 V board: its switch variant is network A of the composite model, its pot variant
// network B (solver/data/composite).
#pragma once

#include "solver/src/lib/model_options.h"

namespace solver {

// The base of the 12 V board's records: base options without pots, switches and shorted
// capacitors; two inputs; rails at +12 V and −12 V; op-amp macros (gain 200000, GBW 2.5 MHz,
// slew 13 V/µs, offset 5 mV, dead band 5 mV deep 0.5), the first JFET kind at 0.893 mA/V²,
// −2.8 V, λ 0.02, n 3.2; diode_rs 0.66; seed 0; switch topology.
ModelOptions twelve_volt_options();
// Its pot variant: two further inputs, one aux node and five pots (1.0, 0.0, 1.0, 1.0, 0.261).
ModelOptions twelve_volt_pot_options();
// Its switch variant: one aux node, three switches (1, 0, 0) and six pots (1.0, 0.0, 0.5851,
// 0.148, 0.5095, 0.31).
ModelOptions twelve_volt_switch_options();

// A board with coils and no supply sources: input and GND as inputs; the pots of two lists at
// 1.0 and seven further pots (1.0, 0.5, 1.0, 0.5, 0.5, 0.1975, 0.5); one switch at 1; the
// internal node "{coil}_e" of each of its four playback coils as an aux input behind 25 Ω.
ModelOptions coil_board_options();
// The same with `excluded` replaced by the board's stored list.
ModelOptions coil_board_options_excluding();

// Base options with op-amp gain 3000 and the curve module's five default pot settings.
ModelOptions low_gain_options();

}  // namespace solver
