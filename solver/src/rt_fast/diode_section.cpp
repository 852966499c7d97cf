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

}  // namespace solver
