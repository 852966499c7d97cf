// Bounded multi-producer multi-consumer queue (array of sequenced cells). Pushing and popping
// never wait and never allocate; a push into a full queue fails and leaves the item with the caller.
// Capacity is a power of two.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "base/src/fatal.h"

namespace fw {

// Each cell's sequence number tells whose turn it is: equal to a position, the cell is free for
// the push at that position; one more, it holds the item for the pop there. head_ and tail_ only
// grow, and the mask maps them to cells.
template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : cells_(new Cell[capacity]), mask_(capacity - 1) {
    if (capacity < 2 || (capacity & (capacity - 1)) != 0) base::fatal("BoundedQueue: capacity must be a power of two");
    for (std::size_t i = 0; i < capacity; ++i) cells_[i].seq.store(i, std::memory_order_relaxed);
  }
  // Cells are raw bytes that do not destroy their contents, so items still queued are popped here.
  // No other thread may be using the queue by then.
  ~BoundedQueue() {
    while (pop()) {
    }
  }
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  std::size_t capacity() const { return mask_ + 1; }

  // On failure (queue full) `item` is not moved from.
  bool push(T&& item) noexcept {
    std::size_t pos = tail_.load(std::memory_order_relaxed);
    for (;;) {
      Cell& c = cells_[pos & mask_];
      const std::size_t seq = c.seq.load(std::memory_order_acquire);
      // Zero means the cell is free for this position, negative that it still belongs to the
      // previous lap, positive that another producer has taken the position.
      const auto dif = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
      if (dif == 0) {
        // A failed exchange reloads pos, so the loop retries with the current tail.
        if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
          ::new (static_cast<void*>(c.storage)) T(std::move(item));
          // Publishes the item: the release pairs with the acquire load in pop, so the consumer
          // sees it fully constructed.
          c.seq.store(pos + 1, std::memory_order_release);
          return true;
        }
      } else if (dif < 0) {
        return false;
      } else {
        pos = tail_.load(std::memory_order_relaxed);
      }
    }
  }

  std::optional<T> pop() noexcept {
    std::size_t pos = head_.load(std::memory_order_relaxed);
    for (;;) {
      Cell& c = cells_[pos & mask_];
      const std::size_t seq = c.seq.load(std::memory_order_acquire);
      const auto dif = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos + 1);
      if (dif == 0) {
        if (head_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
          T* p = std::launder(reinterpret_cast<T*>(c.storage));
          std::optional<T> out(std::move(*p));
          p->~T();
          // Frees the cell for the next lap: with capacity 8, popping position 3 stores 11, the
          // next position that maps to the cell.
          c.seq.store(pos + mask_ + 1, std::memory_order_release);
          return out;
        }
      } else if (dif < 0) {
        // Also reached when a producer has claimed this cell but not yet published its item.
        return std::nullopt;
      } else {
        pos = head_.load(std::memory_order_relaxed);
      }
    }
  }

 private:
  struct Cell {
    std::atomic<std::size_t> seq{0};
    alignas(T) unsigned char storage[sizeof(T)];
  };
  std::unique_ptr<Cell[]> cells_;
  std::size_t mask_;
  // Separate cache lines keep producers and consumers from slowing each other by writing to the
  // same one.
  alignas(64) std::atomic<std::size_t> head_{0};
  alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace fw
