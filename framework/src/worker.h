// One background thread running posted tasks one at a time, in the order posted.
// Posting never waits: a task that does not fit into the full queue is refused and stays with
// the poster. Destruction stops the thread and joins it; tasks still queued are destroyed unrun.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>

#include "framework/src/bounded_queue.h"

namespace fw {

inline constexpr std::size_t kWorkerQueueCapacity = 4096;

template <class T>
class Worker {
 public:
  using Handler = std::function<void(T&&)>;

  explicit Worker(Handler handler, std::size_t capacity = kWorkerQueueCapacity)
      : queue_(capacity), handler_(std::move(handler)), thread_([this] { run(); }) {}
  ~Worker() {
    stop_.store(true, std::memory_order_release);
    wake();
    thread_.join();
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // True when queued; false when the queue is full (`task` is then left unmoved).
  bool post(T&& task) noexcept {
    if (!queue_.push(std::move(task))) return false;
    wake();
    return true;
  }

 private:
  void wake() noexcept {
    signal_.fetch_add(1, std::memory_order_release);
    signal_.notify_one();
  }
  void run() {
    for (;;) {
      const std::uint32_t seen = signal_.load(std::memory_order_acquire);
      if (stop_.load(std::memory_order_acquire)) return;
      while (auto t = queue_.pop()) {
        handler_(std::move(*t));
        if (stop_.load(std::memory_order_acquire)) return;
      }
      signal_.wait(seen, std::memory_order_acquire);
    }
  }

  BoundedQueue<T> queue_;
  Handler handler_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint32_t> signal_{0};
  std::thread thread_;
};

}  // namespace fw
