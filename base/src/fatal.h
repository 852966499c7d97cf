// Violated invariants end here. The plug-in framework installs a hook that logs the message
// at Error level with a stack trace; the process is then aborted.
#pragma once

#include <string_view>

namespace base {

using FatalHook = void (*)(std::string_view message);

// Installs the hook called by fatal() before it aborts; nullptr restores the default
// (the message on standard error).
void set_fatal_hook(FatalHook hook) noexcept;

[[noreturn]] void fatal(std::string_view message) noexcept;

}  // namespace base
