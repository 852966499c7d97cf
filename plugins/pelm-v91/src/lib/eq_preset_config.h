// The plug-in's preset configuration: its id and product folder, "power" kept out of presets,
// the parameter defaults, the embedded factory presets, the choice names and value ranges.
#pragma once

#include <map>
#include <string>

#include "framework/src/state.h"
#include "pelm-common/src/preset/preset_config.h"
#include "pelm-common/src/preset/preset_value.h"

namespace plugin {

// Built once per process on first use.
const common::PresetConfig& preset_config();

// The saved-state parameter values in preset form, and back.
common::ParamMap to_preset_values(const std::map<std::string, fw::StateValue>& values);
common::PresetValue to_preset_value(const fw::StateValue& v);

}  // namespace plugin
