/*
 * Derives the closed-form diode's constants from its figures and for added series resistance.
 */
#include "solver/src/rt_fast/diode_section.h"

#include <cmath>

namespace solver {

DiodeSection DiodeSection::from(const Dio& diode) {
  return DiodeSection{.table = &omega_table(),
                      .is_ = diode.is,
                      .nvt = diode.nvt,
                      .rs = diode.rs,
                      .offset = std::log(diode.is * diode.rs / diode.nvt)};
}

DiodeSection DiodeSection::with_series(double r) const {
  (void)omega_table();
  DiodeSection s = *this;
  s.rs = rs + r;
  // Taken from the summed resistance, not the old offset, which is -inf when rs is 0.
  s.offset = std::log(is_ * s.rs / nvt);
  return s;
}

}  // namespace solver
