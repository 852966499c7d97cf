/*
 * Filters log records by level and passes the rest to a single sink. Threshold and sink are
 * process-wide atomics, so they can be replaced while other threads log. The threshold starts at
 * Info.
 */
#include "base/src/log.h"

#include <atomic>

namespace base {
namespace {
constinit std::atomic<LogSink> g_sink{nullptr};
constinit std::atomic<int> g_max{static_cast<int>(Level::Info)};
}  // namespace

void set_log_sink(LogSink sink) noexcept { g_sink.store(sink, std::memory_order_release); }

void set_max_log_level(Level level) noexcept { g_max.store(static_cast<int>(level), std::memory_order_relaxed); }

bool log_enabled(Level level) noexcept {
  return static_cast<int>(level) <= g_max.load(std::memory_order_relaxed) &&
         g_sink.load(std::memory_order_acquire) != nullptr;
}

// The sink is loaded once into a local, so a concurrent reset to nullptr cannot fall between the
// test and the call.
void log(Level level, std::string_view message) noexcept {
  if (static_cast<int>(level) > g_max.load(std::memory_order_relaxed)) return;
  if (LogSink s = g_sink.load(std::memory_order_acquire)) s(level, kLogTarget, message);
}

std::string_view level_name(Level level) noexcept {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "?";
}

}  // namespace base
