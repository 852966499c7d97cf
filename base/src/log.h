// The one logging facility. Records carry a level and the library's target name; where they
// go is decided by the sink the plug-in framework installs (none: records are dropped).
#pragma once

#include <string_view>

namespace base {

enum class Level : int { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

inline constexpr std::string_view kLogTarget = "droven_pelm_v91";

using LogSink = void (*)(Level level, std::string_view target, std::string_view message);

void set_log_sink(LogSink sink) noexcept;
void set_max_log_level(Level level) noexcept;
bool log_enabled(Level level) noexcept;
void log(Level level, std::string_view message) noexcept;

std::string_view level_name(Level level) noexcept;

}  // namespace base
