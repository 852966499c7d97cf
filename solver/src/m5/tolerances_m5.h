// A second tolerance table (123 rows) in the form of TOLERANCES_M3, for use as an options
// record's tolerance_table.
#pragma once

#include "solver/src/m3/tolerance.h"

namespace solver {

// Built at first use and shared.
const ToleranceTable& TOLERANCES_M5();

}  // namespace solver
