#include "solver/src/mna/kernel_registry.h"

#include <mutex>
#include <new>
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
// It lives in static storage, not on the heap: a module that is unloaded leaves no block behind.
Registry& registry() {
  alignas(Registry) static unsigned char storage[sizeof(Registry)];
  static Registry* const r = ::new (static_cast<void*>(storage)) Registry();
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

bool KernelRegistry::registered(std::uint64_t fingerprint) {
  Registry& r = registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  for (const Entry& e : r.entries) {
    if (e.fingerprint == fingerprint) return true;
  }
  return false;
}

}  // namespace solver
