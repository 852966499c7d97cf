// The editor window's persisted size, replaced and read as one atomic pair.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace fw {

// Holds width and height in one 64-bit atomic, so a reader cannot see a new width with an old
// height.
class WindowState {
 public:
  WindowState(std::uint32_t width, std::uint32_t height) : packed_(pack(width, height)) {}
  std::pair<std::uint32_t, std::uint32_t> size() const noexcept {
    const std::uint64_t v = packed_.load(std::memory_order_acquire);
    return {static_cast<std::uint32_t>(v >> 32), static_cast<std::uint32_t>(v)};
  }
  void set_size(std::uint32_t width, std::uint32_t height) noexcept {
    packed_.store(pack(width, height), std::memory_order_release);
  }

 private:
  // Width takes the high half. It is widened before the shift, as shifting a 32-bit value by 32 is
  // undefined.
  static std::uint64_t pack(std::uint32_t w, std::uint32_t h) { return (std::uint64_t{w} << 32) | h; }
  std::atomic<std::uint64_t> packed_;
};

}  // namespace fw
