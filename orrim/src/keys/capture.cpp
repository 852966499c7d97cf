/*
 * Keeps the capture flag and the retake budget in atomics and the hooked windows in a list behind
 * a mutex. hook_takes_key forwards a key only while capture is on and the focus window is listed.
 * Each forwarded key refills the budget that may_retake_focus spends.
 */
#include "orrim/src/keys/capture.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace orrim {

namespace {

constinit std::atomic<bool> g_keyboard_capture{false};
constinit std::atomic<std::uint32_t> g_retake_budget{0};

struct HookedWindows {
  std::mutex lock;
  std::vector<WindowHandle> windows;
};

HookedWindows& hooked_windows() {
  static HookedWindows list;
  return list;
}

}  // namespace

void set_keyboard_capture(bool on) {
  // Only the change from off to on refills; otherwise a call in every frame would keep the budget
  // at 32 and it could never run out.
  if (on && !g_keyboard_capture.load()) g_retake_budget.store(kRetakeBudget);
  g_keyboard_capture.store(on);
}

bool keyboard_capture() { return g_keyboard_capture.load(); }

std::uint32_t retake_budget() { return g_retake_budget.load(); }

void add_hooked_window(WindowHandle window) {
  HookedWindows& h = hooked_windows();
  std::lock_guard<std::mutex> g(h.lock);
  h.windows.push_back(window);
}

void remove_hooked_window(WindowHandle window) {
  HookedWindows& h = hooked_windows();
  std::lock_guard<std::mutex> g(h.lock);
  std::erase(h.windows, window);
}

bool is_hooked_window(WindowHandle window) {
  HookedWindows& h = hooked_windows();
  std::lock_guard<std::mutex> g(h.lock);
  return std::find(h.windows.begin(), h.windows.end(), window) != h.windows.end();
}

bool hook_takes_key(int hook_code, WindowHandle focus) {
  if (hook_code != 0 || !keyboard_capture()) return false;
  if (focus == nullptr || !is_hooked_window(focus)) return false;
  g_retake_budget.store(kRetakeBudget);
  return true;
}

bool may_retake_focus(bool window_has_focus) {
  if (!keyboard_capture() || window_has_focus) return false;
  std::uint32_t b = g_retake_budget.load();
  // A failed exchange reloads b, so racing threads never spend the same retake or take the budget
  // below 0.
  while (b > 0) {
    if (g_retake_budget.compare_exchange_weak(b, b - 1)) return true;
  }
  return false;
}

void forget_hooked_window(WindowHandle window) {
  remove_hooked_window(window);
  g_keyboard_capture.store(false);
}

}  // namespace orrim
