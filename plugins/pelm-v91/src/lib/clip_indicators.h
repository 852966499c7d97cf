// Clip flags of both boards: the audio thread sets a board's cell to 1.0 when its output
// clipped; the editor reads and clears them once per frame.
#pragma once

#include <array>
#include <atomic>
#include <span>

namespace plugin {

struct ClipIndicators {
  std::array<std::atomic<float>, 2> cells{};  // left board, right board

  void mark(std::size_t board) noexcept { cells[board].store(1.0f, std::memory_order_relaxed); }
  std::span<std::atomic<float>, 2> span() noexcept { return std::span<std::atomic<float>, 2>(cells); }
};

}  // namespace plugin
