// Option builders of the V90 board: its base record, the record with its JFET model and trim
// positions (optionally overridden from V90_JFET_BVP), the record of one scattered unit, the
// 1/f noise levels of its resistors (and PNP transistors) from the DC operating point, and the
// switch of its auxiliary input. The board's names are stored items.
#pragma once

#include <cstdint>

#include "base/src/result.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/model_options.h"

namespace solver {

// Base options with the board's pots at 0.5, its switch closed, its shorted capacitors,
// inputs, rails at ±15 V, op-amp gain 200000 and the first JFET kind at 2 mA/V², −2 V, λ 0.02.
ModelOptions v90_base_options();

// v90_base_options with the board's JFET (0.893 mA/V², −2.8 V, n 3.2), diode_rs 0.66, the nine
// trim pots and the excluded list. With allow_env, V90_JFET_BVP = "beta mA/V², pinch-off V"
// replaces the JFET's beta and pinch-off when exactly two of its comma-separated pieces read as
// finite numbers (pieces are not trimmed; "+0.9" reads); without it the environment is not read.
ModelOptions v90_options(bool allow_env);
ModelOptions v90_options_env();

// One unit of the board: v90_options without the override, op-amp macros, diode spread 0.3,
// seed = unit, the JFET beta and pinch-off scattered by the unit's seed, tolerances (with the
// board's exempt list) and noise on. Units 1 and 2 set their three trim pots; any other unit is
// nominal (tolerances off) but keeps the JFET scatter and the noise.
ModelOptions v90_unit_options(std::uint64_t unit);

struct FlickerSettings {
  bool include_pnp = false;
  double kf = 0.0;
  double af = 1.0;
};

// Fills options.flicker from the DC operating point of `circuit` (analysis_driver): for each
// resistor not excluded, with the noise index x_fixed for tight (±2 %) resistors of
// TOLERANCES_M3 and a seeded one in x_lo..x_hi otherwise, the level of its 1/f source where it
// exceeds a hundredth of its thermal noise over the audio band; and, with include_pnp, each PNP's
// kf·Ib^af. The list is built apart and replaces options.flicker only on success. Errors: the
// DC analysis's, unchanged, and "{ref}: hodnota" for a resistor whose value text does not read.
base::Status v90_flicker_levels(ModelOptions& options, const Circuit& circuit, double x_lo, double x_hi, double x_fixed,
                                const FlickerSettings& settings);

// Takes the two aux pins off their nets and the aux node off the aux inputs; with connect,
// puts both pins on the aux node and adds it as an aux input (once, however often called).
void v90_set_aux_input(ModelOptions& options, bool connect);

}  // namespace solver
