/*
 * Turns on flush-to-zero in the calling thread's MXCSR and later writes back the whole saved
 * register, so nested guards must end in reverse order on their own thread.
 */
#include "framework/src/denormals.h"

#include <xmmintrin.h>

namespace fw {
namespace {
constexpr std::uint32_t kFtz = 1u << 15;  // MXCSR.FZ
constexpr std::uint32_t kDaz = 1u << 6;   // MXCSR.DAZ
}  // namespace

FlushToZero::FlushToZero() noexcept : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFtz); }
FlushToZero::~FlushToZero() { _mm_setcsr(saved_); }

bool flush_to_zero_on() noexcept { return (_mm_getcsr() & kFtz) != 0; }
bool denormals_are_zero_on() noexcept { return (_mm_getcsr() & kDaz) != 0; }

}  // namespace fw
