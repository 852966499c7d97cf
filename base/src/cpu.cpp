#include "base/src/cpu.h"

namespace base {

bool detect_avx() {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
  // The builtin tests the system's register saving (XGETBV) along with the feature bit.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx") != 0;
#else
  return false;
#endif
}

}  // namespace base
