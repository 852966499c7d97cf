/*
 * Converts between a value's kind and its tag text in preset files. Tags match byte for byte:
 * "F32" gives none.
 */
#include "pelm-common/src/preset/preset_value.h"

namespace common {

std::optional<PresetValueKind> parse_value_tag(std::string_view tag) {
  if (tag == "f32") return PresetValueKind::F32;
  if (tag == "i32") return PresetValueKind::I32;
  if (tag == "bool") return PresetValueKind::Bool;
  if (tag == "string") return PresetValueKind::String;
  return std::nullopt;
}

std::string_view value_tag(PresetValueKind kind) {
  switch (kind) {
    case PresetValueKind::F32: return "f32";
    case PresetValueKind::I32: return "i32";
    case PresetValueKind::Bool: return "bool";
    case PresetValueKind::String: return "string";
  }
  // Reached only for a kind outside the enum; the switch returns for each of the four.
  return "f32";
}

}  // namespace common
