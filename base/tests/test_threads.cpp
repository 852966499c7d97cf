/*
 * Checks the kernel's thread list against a thread whose life the test controls: it publishes its
 * kernel id, spins until told to stop, and is then joined.
 */
#include "base/src/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "testsupport/wait.h"

#ifndef _WIN32
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool listed(const std::string& id) {
  const std::vector<std::string> ids = base::running_thread_ids();
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Listed while it runs, left out as soon as the join returns (no waiting after it).
TEST(RunningThreads, AThreadIsListedUntilItIsJoined) {
  // On Linux the main thread's id equals the process id.
  EXPECT_TRUE(listed(std::to_string(getpid()))) << "the main thread";
  std::atomic<long> tid{0};
  std::atomic<bool> stop{false};
  std::thread t([&] {
    tid.store(syscall(SYS_gettid));
    while (!stop.load()) std::this_thread::yield();
  });
  // Zero stands for an id not yet published; the lookup must wait for the real one.
  ASSERT_TRUE(testsupport::wait_until([&] { return tid.load() != 0; }));
  const std::string id = std::to_string(tid.load());
  EXPECT_TRUE(listed(id));
  stop.store(true);
  t.join();
  EXPECT_FALSE(listed(id));
}

}  // namespace
#endif
