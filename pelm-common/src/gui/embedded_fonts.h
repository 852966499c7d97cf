// The three fonts built into the library (TrueType outlines, each a subset of an open
// typeface merged with DejaVu Sans for the glyphs it lacks; licences beside the files).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace common {

struct EmbeddedFont {
  std::string_view family;  // "roundo", "teko", "teko-semi"
  std::span<const uint8_t> bytes;
};

EmbeddedFont font_roundo();
EmbeddedFont font_teko();
EmbeddedFont font_teko_semi();

}  // namespace common
