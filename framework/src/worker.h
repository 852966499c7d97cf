// One background thread running posted tasks one at a time, in the order posted.
// Posting never waits: a task that does not fit into the full queue is refused and stays with
// the poster. Destruction stops the thread and joins it; tasks still queued are destroyed unrun.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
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
    {
      std::lock_guard<std::mutex> l(mutex_);
      stop_.store(true, std::memory_order_release);
    }
    cv_.notify_one();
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
  // The poster never blocks on the mutex: when the worker holds it (between its check and its
  // wait) the wake-up may be missed, and the worker's bounded wait picks the task up instead.
  void wake() noexcept {
    signal_.fetch_add(1, std::memory_order_release);
    if (mutex_.try_lock()) mutex_.unlock();
    cv_.notify_one();
  }
  void run() {
    for (;;) {
      const std::uint32_t seen = signal_.load(std::memory_order_acquire);
      if (stop_.load(std::memory_order_acquire)) return;
      while (auto t = queue_.pop()) {
        handler_(std::move(*t));
        if (stop_.load(std::memory_order_acquire)) return;
      }
      std::unique_lock<std::mutex> l(mutex_);
      cv_.wait_for(l, kMissedWakeBound, [&] {
        return stop_.load(std::memory_order_acquire) || signal_.load(std::memory_order_acquire) != seen;
      });
    }
  }

  static constexpr std::chrono::milliseconds kMissedWakeBound{5};

  BoundedQueue<T> queue_;
  Handler handler_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint32_t> signal_{0};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::thread thread_;
};

}  // namespace fw
