// The constants by which hosts know the plug-in.
#pragma once

#include "framework/src/plugin.h"

namespace plugin {

inline constexpr const char kPluginId[] = "com.droven-plugin.pelm-v91";
inline constexpr const char kMakerUrl[] = "https://droven-plugin.com/pelm-v91";
inline constexpr const char kContactEmail[] = "support@droven-plugin.com";

// The identity, with `create` making the instances; the module builds it once per process.
fw::PluginInfo plugin_info(std::unique_ptr<fw::Plugin> (*create)());

}  // namespace plugin
