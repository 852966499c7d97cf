/*
 * Ends the process on a violated invariant, first handing the message to the installed hook or,
 * when none is set, printing it to standard error.
 */
#include "base/src/fatal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace base {
namespace {
constinit std::atomic<FatalHook> g_hook{nullptr};
}

void set_fatal_hook(FatalHook hook) noexcept { g_hook.store(hook, std::memory_order_release); }

void fatal(std::string_view message) noexcept {
  if (FatalHook h = g_hook.load(std::memory_order_acquire)) {
    h(message);
  } else {
    std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
  }
  std::abort();
}

}  // namespace base
