// What the processor running this code offers beyond the build's x86-64 baseline (SSE2).
#pragma once

namespace base {

// Asks the processor and the system once; false on other architectures.
bool detect_avx();

// True when 256-bit AVX instructions may run: the processor has them and the system saves
// their registers across thread switches.
inline bool cpu_has_avx() {
  static const bool has = detect_avx();
  return has;
}

}  // namespace base
