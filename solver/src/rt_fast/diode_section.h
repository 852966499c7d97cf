// The constants of a closed-form diode with series resistance, evaluated through the shared
// Wright omega table (OMEGA_TABLE): the diode current i solves i = is (e^((v - i rs)/nvt) - 1),
// whose closed form is
//   i = nvt/rs w(u) - is,  u = (v + rs is)/nvt + offset,  offset = ln(is rs / nvt),
// w the Wright omega function (OmegaTable::eval).
#pragma once

#include "solver/src/mna/wright_omega.h"

namespace solver {

struct DiodeSection {
  const OmegaTable* table = nullptr;  // the shared OMEGA_TABLE
  double is_ = 0.0;                   // saturation current, A
  double nvt = 0.0;                   // emission coefficient times thermal voltage, V
  double rs = 0.0;                    // series resistance, Ω
  double offset = 0.0;                // ln(is_ rs / nvt)

  // The section of a diode's figures; builds OMEGA_TABLE first when it does not exist yet.
  static DiodeSection from(const Dio& diode);

  // The same diode behind r more ohms of series resistance: rs + r and its offset, the same
  // table. Builds OMEGA_TABLE first when it does not exist yet.
  DiodeSection with_series(double r) const;
};

}  // namespace solver
