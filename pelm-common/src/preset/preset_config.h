// What a plug-in hands to every preset operation: a read-only record, normally a
// function-local static of the plug-in.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pelm-common/src/preset/preset_value.h"

namespace common {

// Plain-value range of a numeric parameter; values taken from a preset are clamped into it.
struct ValueRange {
  double min;
  double max;
};

struct PresetConfig {
  // The id a preset must carry ("plugin").
  std::string plugin_id;
  // Name of the product's folder inside the maker's folder.
  std::string product_name;
  // Parameter ids never written to a preset and never taken from one.
  std::vector<std::string> excluded_ids;
  // Every parameter at its default, in preset form.
  ParamMap (*default_values)() = nullptr;
  // JSON texts of the factory presets, in listing order; each must be a valid preset.
  std::vector<std::string_view> factory_texts;
  // Names of the values of a choice parameter (a name's position is its integer value);
  // an empty list for any other id.
  std::span<const std::string_view> (*value_names)(std::string_view id) = nullptr;
  // Range of a numeric (F32 or I32) parameter; none for other ids.
  std::optional<ValueRange> (*value_range)(std::string_view id) = nullptr;

  bool is_excluded(std::string_view id) const;
};

}  // namespace common
