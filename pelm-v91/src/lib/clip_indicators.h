// Clip flags of the two boards, shared between the audio thread and the editor: one f32 cell
// per board (left first), 0.0 at creation. The audio thread stores 1.0 (relaxed); the editor
// reads and clears a cell in one swap. Copies share the same cells.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <span>

namespace pelm {

class ClipIndicators {
 public:
  ClipIndicators() : cells_(std::make_shared<std::array<std::atomic<float>, 2>>()) {
    for (auto& c : *cells_) c.store(0.0f, std::memory_order_relaxed);
  }

  // Audio thread: the board's cell becomes 1.0 unless it already holds 1.0 or more.
  void set_clipped(std::size_t board) const {
    std::atomic<float>& c = cell(board);
    if (c.load(std::memory_order_relaxed) < 1.0f) c.store(1.0f, std::memory_order_relaxed);
  }
  float load(std::size_t board) const { return cell(board).load(std::memory_order_relaxed); }
  // Editor: the cell's value, leaving 0.0.
  float take(std::size_t board) const { return cell(board).exchange(0.0f, std::memory_order_acq_rel); }
  // The editor's panel reads and clears the cells itself.
  std::span<std::atomic<float>, 2> span() const { return std::span<std::atomic<float>, 2>(*cells_); }

 private:
  std::atomic<float>& cell(std::size_t board) const { return (*cells_)[board < 2 ? board : 1]; }
  std::shared_ptr<std::array<std::atomic<float>, 2>> cells_;
};

}  // namespace pelm
