/*
 * Looks up the fixed name table for a parameter id; the spans point at static arrays and stay
 * valid for the whole run.
 */
#include "pelm-common/src/preset/value_names.h"

namespace common {
namespace {

constexpr std::string_view kModeNames[] = {"link", "stereo"};
constexpr std::string_view kXsatNames[] = {"m12", "z0", "p6", "p12", "p18"};

}  // namespace

std::span<const std::string_view> xsat_value_names(std::string_view id) {
  // The suffix includes the underscore, so plain "xsat" needs its own test.
  if (id == "xsat" || id.ends_with("_xsat")) return kXsatNames;
  return {};
}

std::span<const std::string_view> value_names(std::string_view id) {
  if (id == "mode") return kModeNames;
  return xsat_value_names(id);
}

}  // namespace common
