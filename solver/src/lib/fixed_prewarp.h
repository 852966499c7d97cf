// Prewarping of a fixed set of capacitors for one frequency (5.5 kHz), for boards whose
// filters sit around it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "solver/src/lib/model_options.h"

namespace solver {

// Ten rows (stored capacitor name, nominal F): 5.1e-9, 1e-8, 6.2e-10, 1e-8, 1.6e-10, then the
// same five again. Rows 1–3 name capacitors of the switched equalizer's mid section, rows 4–10
// of its high section. A new list on every call.
std::vector<std::pair<std::string, double>> FIXED_PREWARP_CAPS();

// capacitances[name] = nominal · w/tan(w) for every row, w = 2π·5500/fs; the factor is 1.0
// unless 0 < w < 1.5 (so at fs ≤ 23.04 kHz, for fs ≤ 0 and NaN the nominal values stay).
void prewarp_table(ModelOptions& options, double fs);

}  // namespace solver
