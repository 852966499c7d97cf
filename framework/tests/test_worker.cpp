/*
 * Checks that a worker runs posted tasks in order on its own thread, refuses them when its queue
 * is full and frees what is left when destroyed. Gate holds the thread inside a task, so a test
 * can fill the queue while nothing drains it: post one task, wait_entered, post the rest, then
 * release.
 */
#include "framework/src/worker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// A task owning heap memory, to show who frees a refused task.
struct Task {
  std::unique_ptr<int> value;
};

// Blocks the worker inside its first task until released.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool entered = false;
  bool open = false;
  // The wait gives up m, so release can take it. open is never reset, so later tasks pass straight
  // through.
  void enter_and_wait() {
    std::unique_lock<std::mutex> l(m);
    entered = true;
    cv.notify_all();
    cv.wait(l, [&] { return open; });
  }
  void wait_entered() {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return entered; });
  }
  void release() {
    std::lock_guard<std::mutex> l(m);
    open = true;
    cv.notify_all();
  }
};

TEST(Worker, RunsTasksInOrderPosted) {
  std::vector<int> seen;
  std::mutex m;
  std::condition_variable cv;
  {
    fw::Worker<Task> w([&](Task&& t) {
      std::lock_guard<std::mutex> l(m);
      seen.push_back(*t.value);
      cv.notify_all();
    });
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(w.post(Task{std::make_unique<int>(i)}));
    // The block's end destroys l before w, so the worker is not joined while m is held; after the
    // join seen is read without a lock.
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return seen.size() == 100; });
  }
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
}

TEST(Worker, FullQueueRefusesWithoutWaitingAndLeavesTheTaskWithThePoster) {
  Gate gate;
  int ran = 0;
  fw::Worker<Task> w([&](Task&&) {
    if (ran++ == 0) gate.enter_and_wait();
  });
  ASSERT_TRUE(w.post(Task{std::make_unique<int>(-1)}));
  gate.wait_entered();  // the first task is off the queue and blocks the thread
  std::size_t accepted = 0;
  for (std::size_t i = 0; i < fw::kWorkerQueueCapacity; ++i) accepted += w.post(Task{std::make_unique<int>(1)});
  EXPECT_EQ(accepted, fw::kWorkerQueueCapacity);
  Task extra{std::make_unique<int>(42)};
  // std::move only casts, so extra keeps its pointer as long as a refusing post does not move from
  // it.
  EXPECT_FALSE(w.post(std::move(extra)));
  ASSERT_NE(extra.value, nullptr) << "a refused task stays with the poster";
  EXPECT_EQ(*extra.value, 42);
  gate.release();
}

TEST(Worker, DestructionJoinsAndFreesTasksLeftInTheQueue) {
  Gate gate;
  auto counter = std::make_shared<int>(0);
  std::weak_ptr<int> watch = counter;
  {
    fw::Worker<std::shared_ptr<int>> w([&](std::shared_ptr<int>&&) { gate.enter_and_wait(); });
    ASSERT_TRUE(w.post(std::shared_ptr<int>(counter)));
    gate.wait_entered();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(w.post(std::shared_ptr<int>(counter)));
    // Drops the test's own reference, so watch expires only when the running task and the ten
    // queued ones are gone.
    counter.reset();
    gate.release();
  }
  EXPECT_TRUE(watch.expired()) << "every queued task was destroyed when the worker stopped";
}

TEST(BoundedQueue, CapacityIsExactAndCellsAreReused) {
  fw::BoundedQueue<int> q(8);
  // From the second round on, pushes go into a queue that has already been filled and emptied.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(q.push(int{i}));
    EXPECT_FALSE(q.push(99));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(q.pop(), i);
    EXPECT_EQ(q.pop(), std::nullopt);
  }
}

}  // namespace
