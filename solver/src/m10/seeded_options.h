// The switched equalizer's record for one seed of the component scatter.
#pragma once

#include <cstdint>

#include "solver/src/lib/model_options.h"

namespace solver {

// switched_eq_options at its default settings with `seed` = s; tolerances apply for every seed
// but 0, which stays the nominal unit.
ModelOptions model_options_with_seed(std::uint64_t s);

}  // namespace solver
