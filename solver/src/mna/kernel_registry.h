// Process-wide registry of compiled FixedLu kernels, keyed by FixedLu::fingerprint.
//
// The only process-wide mutable state of the solver: a list of (fingerprint, kernel) pairs in
// insertion order, empty at start, never shrinking, behind one mutex. Registration waits for
// the mutex; the lookup made while building a FixedLu only tries it, so a build never blocks
// (a held mutex means no kernel for that build).
#pragma once

#include <cstdint>

#include "solver/src/mna/fixed_lu.h"

namespace solver {

struct KernelRegistry {
  // Adds the pair unless a pair with that fingerprint is already present (the first stays).
  // A null kernel is a fatal error.
  static void register_kernel(std::uint64_t fingerprint, LuKernel kernel);

  // The kernel registered under lu.fingerprint(), or null when there is none or the registry
  // is held by another thread. Computes the fingerprint only when the registry is not empty.
  static LuKernel try_find(const FixedLu& lu);

  // Whether a kernel is registered under the fingerprint; waits for the mutex (not for the
  // audio thread).
  static bool registered(std::uint64_t fingerprint);
};

}  // namespace solver
