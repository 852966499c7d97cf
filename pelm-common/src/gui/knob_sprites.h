// Sprite pictures of the widget kit on a GUI context: the knob sheets by key and the power
// sprite, and pictures kept in two resolutions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pelm-common/src/gui/gui_context.h"
#include "pelm-common/src/gui/textures.h"

namespace common {

struct KnobSprites {
  TextureHandle power;                                       // two-state sprite, off above on
  std::vector<std::pair<std::string, TextureHandle>> knobs;  // key, knob sheet
};

// Uploads the five knob sheets in the order "level", "range", "fine", "de-sp", "mix", then the
// power sprite "droven-power".
KnobSprites load_knob_sprites(GuiContext& ctx);

// The first knob sheet whose key equals `key` byte for byte.
std::optional<TextureHandle> find_texture(const KnobSprites& sprites, std::string_view key);

// One picture in two resolutions.
struct ScaledImage {
  TextureHandle full;
  TextureHandle reduced;
  float reduced_density = 0.0f;  // pixels of the reduced picture per panel unit
};

// Decodes the PNG, registers it under `name` and a Lanczos3 copy `reduced_height` pixels high
// (width in proportion, to the nearest pixel) under `name` + "-s". The picture spans
// `panel_height` units. A picture that cannot be decoded is fatal ("<name>: <reason>").
ScaledImage load_scaled_image(GuiContext& ctx, std::string_view name, std::span<const uint8_t> png, float panel_height,
                              uint32_t reduced_height);

}  // namespace common
