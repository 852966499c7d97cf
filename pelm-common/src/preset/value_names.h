// Names of the values of the series' choice parameters, as presets store them: a name's
// position is the parameter's integer value. Suits PresetConfig::value_names.
#pragma once

#include <span>
#include <string_view>

namespace common {

// "mode": link, stereo; "xsat" and every id ending in "_xsat": m12, z0, p6, p12, p18
// (drives of -12, 0, +6, +12, +18 dB); empty for any other id.
std::span<const std::string_view> value_names(std::string_view id);

// The drive names for "xsat" and ids ending in "_xsat"; empty otherwise.
std::span<const std::string_view> xsat_value_names(std::string_view id);

}  // namespace common
