// The closed-form diode with series resistance of the fast composite engine: its constants
// (a DiodeSection) and its current and conductance at a diode voltage.
#pragma once

#include "solver/src/rt_fast/diode_section.h"

namespace solver {

using DiodeRsTable = DiodeSection;

// Current (A) and small-signal conductance (S) of the diode at one voltage.
struct DiodeRsCurrent {
  double current = 0.0;
  double conductance = 0.0;
};

// The diode of `params` (is_, nvt, rs) behind `extra` more ohms: rs = params.rs + extra, the
// offset recomputed. Builds OMEGA_TABLE first when it does not exist yet.
DiodeRsTable diode_rs_table_new(const DiodeSection& params, double extra);

// Below v = -16 nvt the diode is off: exactly (-is_, 0). Otherwise, with w the Wright omega of
// u = (v + rs is_)/nvt + offset (OmegaTable::eval: the table where it covers u, the exact
// function elsewhere): current nvt/rs w - is_, conductance w / ((1 + w) rs).
DiodeRsCurrent diode_rs_table_eval(const DiodeRsTable& table, double v);

}  // namespace solver
