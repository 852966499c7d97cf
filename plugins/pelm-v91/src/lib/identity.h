// The constants by which hosts know the plug-in.
#pragma once

#include "framework/src/plugin.h"

namespace plugin {

inline constexpr const char kMakerUrl[] = "https://droven-plugin.com/pelm-v91";
inline constexpr const char kContactEmail[] = "support@droven-plugin.com";

// Built once per process on first use.
const fw::PluginInfo& plugin_info();

}  // namespace plugin
