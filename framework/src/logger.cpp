/*
 * Formats log records and writes them, one at a time under a mutex, to a file or standard error.
 * install_logger connects this sink and the fatal hook to the base library, and the hook sends its
 * message and stack trace through the same writer.
 */
#include "framework/src/logger.h"

#include <cstdio>
#include <mutex>
#include <string_view>

#include "base/src/env.h"
#include "base/src/fatal.h"
#include "base/src/log.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <execinfo.h>
#endif

namespace fw {
namespace {

struct Sink {
  std::mutex mutex;
  std::FILE* file = nullptr;  // nullptr: standard error
};

Sink& sink() {
  // Built on first use, so logging does not depend on the order of static initialisation.
  static Sink s;
  return s;
}

void write_record(base::Level level, std::string_view target, std::string_view message) noexcept {
  Sink& s = sink();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::FILE* f = s.file != nullptr ? s.file : stderr;
  const std::string_view name = base::level_name(level);
  // string_view data need not be null-terminated, so each length is passed as a precision.
  std::fprintf(f, "[%.*s %.*s] %.*s\n", static_cast<int>(name.size()), name.data(), static_cast<int>(target.size()),
               target.data(), static_cast<int>(message.size()), message.data());
  std::fflush(f);
}

void on_fatal(std::string_view message) {
  std::string text(message);
  // Failing to build the trace must not lose the message itself.
  try {
    text += "\nstack trace:\n" + stack_trace();
  } catch (...) {
  }
  write_record(base::Level::Error, base::kLogTarget, text);
}

}  // namespace

std::string stack_trace() {
  std::string out;
#ifdef _WIN32
  void* frames[64];
  const USHORT n = CaptureStackBackTrace(1, 64, frames, nullptr);
  for (USHORT i = 0; i < n; ++i) {
    HMODULE mod = nullptr;
    char name[MAX_PATH] = "?";
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(frames[i]), &mod) &&
        mod != nullptr) {
      GetModuleFileNameA(mod, name, MAX_PATH);
    }
    char line[MAX_PATH + 64];
    // Prints the offset from the module's base, which stays comparable between runs that load it
    // at different addresses.
    std::snprintf(line, sizeof line, "  #%u %s+0x%llx\n", static_cast<unsigned>(i), name,
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(frames[i]) -
                                                  reinterpret_cast<std::uintptr_t>(mod)));
    out += line;
  }
#else
  void* frames[64];
  const int n = backtrace(frames, 64);
  char** names = backtrace_symbols(frames, n);
  // Starts at 1 to leave out this function's own frame, while printed numbers still begin at 0.
  for (int i = 1; i < n; ++i) {
    out += "  #" + std::to_string(i - 1) + " ";
    out += names != nullptr ? names[i] : "?";
    out += '\n';
  }
  std::free(names);
#endif
  return out;
}

void install_logger() noexcept {
  static std::once_flag once;
  try {
    std::call_once(once, [] {
      const auto dest = base::env_var(kLogEnvVar);
      if (dest && !dest->empty()) {
        std::lock_guard<std::mutex> lock(sink().mutex);
        // If the file cannot be opened the pointer is null, and records go to standard error.
        sink().file = std::fopen(dest->c_str(), "ab");
      }
      base::set_max_log_level(base::Level::Info);
      base::set_log_sink(&write_record);
      base::set_fatal_hook(&on_fatal);
    });
  } catch (...) {
  }
}

}  // namespace fw
