// The panel pictures built into the library (PNG), by texture name.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace pelm {

struct EmbeddedPicture {
  std::string_view name;  // "pelmv91-bg-l", "pelmv91-byp-off-l", ...
  std::span<const uint8_t> png;
};

// All twelve pictures: the left board's six, then the right board's, each board in the order
// photograph, EQ off, EQ on, power lit, power dark, LED.
const std::vector<EmbeddedPicture>& panel_pictures();

// The picture of that name; fatal when there is none.
std::span<const uint8_t> panel_picture(std::string_view name);

}  // namespace pelm
