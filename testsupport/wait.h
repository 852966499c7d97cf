// Waiting in tests on a condition, never on the clock: a step is tried until it reports that
// the awaited thing happened. The bound lies far beyond any run on a busy machine; only a hang
// reaches it, and the caller then fails with a message saying what never happened.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

inline constexpr std::chrono::seconds kHangBound{240};

// Calls `step` (which may do work, e.g. process a block) until it answers true, pausing
// `pause` between calls. False only when `bound` has passed first.
template <class Step>
bool wait_until(Step&& step, std::chrono::microseconds pause = std::chrono::milliseconds(1),
                std::chrono::steady_clock::duration bound = kHangBound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (step()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
}

}  // namespace testsupport
