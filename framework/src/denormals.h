// Flush-to-zero for the calling thread while the guard lives (denormals-are-zero untouched).
#pragma once

#include <cstdint>

namespace fw {

class FlushToZero {
 public:
  FlushToZero() noexcept;
  ~FlushToZero();
  FlushToZero(const FlushToZero&) = delete;
  FlushToZero& operator=(const FlushToZero&) = delete;

 private:
  std::uint32_t saved_;
};

// The processor's current flush-to-zero and denormals-are-zero bits.
bool flush_to_zero_on() noexcept;
bool denormals_are_zero_on() noexcept;

}  // namespace fw
