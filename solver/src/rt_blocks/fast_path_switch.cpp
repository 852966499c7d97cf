#include "solver/src/rt_blocks/fast_path_switch.h"

#include "base/src/env.h"

namespace solver {

bool fast_path_allowed() {
  // base::env_var answers absent for a value that is not valid text.
  static const bool allowed = !base::env_present("DROVEN_NOFAST");
  return allowed;
}

}  // namespace solver
