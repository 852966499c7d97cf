// The widget kit's pictures built into the library (PNG): five knob sheets and the power
// sprite. A knob sheet is 15 x 14 frames of 128 x 128 pixels read row by row, frames 0 (value
// 0) to 200 (value 1) used; the power sprite is two 128 x 128 frames, off above on.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace common {

struct WidgetPicture {
  std::string_view key;   // "level", "range", "fine", "de-sp", "mix"; "" for the power sprite
  std::string_view name;  // texture name, "droven-knob-level" ...
  std::span<const uint8_t> png;
};

// The knob sheets in the order "level", "range", "fine", "de-sp", "mix".
const std::vector<WidgetPicture>& knob_sheet_pictures();
WidgetPicture power_sprite_picture();

}  // namespace common
