// The preset record and its JSON text.
//
// parse_preset accepts exactly one JSON value (object, or an array of the seven fields in
// order) with nothing but JSON white space around it; a byte-order mark, a duplicated record
// key, a fraction where an integer belongs and every other fault are refused with
// "poškodený preset: {}". The checks of the tag, the plug-in id and the version follow, in
// that order. serialize_preset writes the fixed layout (two-space indentation, LF, no final
// line break, shortest round-trip f32 texts) independent of the process locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/src/result.h"
#include "pelm-common/src/preset/preset_config.h"
#include "pelm-common/src/preset/preset_value.h"

namespace common {

inline constexpr std::string_view kPresetFormat = "droven-preset";
inline constexpr std::uint32_t kPresetFormatVersion = 1;

struct Preset {
  std::string format;
  std::uint32_t format_version = 0;
  std::string plugin;
  std::string name;
  std::string category;
  std::string note;
  ParamMap params;

  bool operator==(const Preset&) const = default;
};

base::Result<Preset> parse_preset(const PresetConfig& config, std::string_view text);

// The entries of `params` whose id is not among `excluded`, in the map's order.
ParamMap drop_excluded_ids(const ParamMap& params, const std::vector<std::string>& excluded);

// The record that saving writes: the state's parameters minus the excluded ids.
Preset preset_from_state(const PresetConfig& config, std::string name, std::string category, const ParamMap& state);

// The file text. Fails (naming the parameter) when an F32 value is not finite or a text is
// not valid UTF-8: such a file would be refused when read back.
base::Result<std::string> serialize_preset(const Preset& preset);

// An f32 as the writer puts it: shortest round-trip digits, "3.0", "-0.0", "1e-7", "1.5e+13".
std::string json_f32_text(float v);

}  // namespace common
