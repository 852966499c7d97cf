/*
 * Derives a seeded record by overwriting two fields of a fresh switched-equalizer default.
 */
#include "solver/src/m10/seeded_options.h"

#include "solver/src/lib/switched_eq.h"

namespace solver {

ModelOptions model_options_with_seed(std::uint64_t s) {
  ModelOptions o = switched_eq_options();
  o.seed = s;
  o.tolerances_on = s != 0;
  return o;
}

}  // namespace solver
