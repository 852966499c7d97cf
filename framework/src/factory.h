// The library's factories: "clap.plugin-factory" with one plug-in and
// "clap.plugin-factory-info-as-vst3/0", both built from the plug-in's PluginInfo on first use.
#pragma once

#include "framework/src/clap/abi.h"
#include "framework/src/plugin.h"

namespace fw {

using InfoFn = const PluginInfo& (*)();

// The descriptor record, its strings built once per process. A text holding a NUL byte is a
// violated invariant.
const clap_plugin_descriptor_t* plugin_descriptor(InfoFn info);
const clap_plugin_info_as_vst3_t* vst3_info(InfoFn info);

// Entry operations for a library offering the plug-in of `info`.
bool entry_init(const char* plugin_path) noexcept;
void entry_deinit() noexcept;
const void* entry_get_factory(InfoFn info, const char* factory_id) noexcept;

}  // namespace fw
