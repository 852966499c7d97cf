// The plug-in's log sink and fatal-error hook. Records at Info level and above go to the file
// named by DROVEN_PELM_LOG (appended), or to standard error when it is absent or empty.
// The fatal hook writes the message at Error level followed by a stack trace.
#pragma once

#include <string>

namespace fw {

inline constexpr const char kLogEnvVar[] = "DROVEN_PELM_LOG";

// Installs the sink (maximum level Info) and the fatal hook; repeated calls do nothing more.
void install_logger() noexcept;

// The current call stack, one frame per line.
std::string stack_trace();

}  // namespace fw
