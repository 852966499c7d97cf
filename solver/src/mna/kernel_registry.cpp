#include "solver/src/mna/kernel_registry.h"

#include <mutex>
#include <vector>

#include "base/src/fatal.h"

namespace solver {
namespace {

struct Entry {
  std::uint64_t fingerprint;
  LuKernel kernel;
};

struct Registry {
  std::mutex mutex;
  std::vector<Entry> entries;  // guarded by mutex
};

// Built on first use and never destroyed, so threads still running at exit find it intact.
Registry& registry() {
  static Registry* const r = new Registry();
  return *r;
}

}  // namespace

void KernelRegistry::register_kernel(std::uint64_t fingerprint, LuKernel kernel) {
  if (kernel == nullptr) base::fatal("KernelRegistry::register_kernel: null kernel");
  Registry& r = registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  for (const Entry& e : r.entries) {
    if (e.fingerprint == fingerprint) return;
  }
  r.entries.push_back({fingerprint, kernel});
}

LuKernel KernelRegistry::try_find(const FixedLu& lu) {
  Registry& r = registry();
  const std::unique_lock<std::mutex> lock(r.mutex, std::try_to_lock);
  if (!lock.owns_lock() || r.entries.empty()) return nullptr;
  const std::uint64_t fp = lu.fingerprint();
  for (const Entry& e : r.entries) {
    if (e.fingerprint == fp) return e.kernel;
  }
  return nullptr;
}

}  // namespace solver
