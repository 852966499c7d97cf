/*
 * Resizes and clears the bypass cache and claims its writer flag.
 */
#include "solver/src/mna/mna_system.h"

#include <limits>

#include "base/src/fatal.h"

namespace solver {

void BypassWriterGuard::acquire() const {
  // The exchange tests and sets in one atomic step, so of two simultaneous callers only one sees
  // false.
  if (busy_.exchange(true, std::memory_order_acquire)) {
    base::fatal("MnaSystem: bypass cache written by two callers at once");
  }
}

void MnaSystem::set_bypass(double tol) {
  bypass_tol = tol;
  if (tol > 0.0 && !devices.empty()) {
    BypassRecord empty;
    empty.fill(std::numeric_limits<double>::quiet_NaN());
    bypass_cache.assign(devices.size(), empty);
  } else {
    bypass_cache.clear();
  }
}

}  // namespace solver
