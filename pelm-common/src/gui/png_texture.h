// Textures from embedded PNG pictures.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "pelm-common/src/gui/gui_context.h"
#include "pelm-common/src/gui/rgba_image.h"

namespace common {

// Decodes the PNG (any colour type the decoder reads), converts it to 8-bit RGBA and registers
// it on the context under `name`. The pictures are the library's own data, so one that cannot
// be decoded is a fatal error: "<name>: <decoder's reason>".
TextureHandle load_png_texture(GuiContext& ctx, std::string_view name, std::span<const uint8_t> png);

// The decoding step alone, with the same fatal error.
RgbaImage decode_picture(std::string_view name, std::span<const uint8_t> png);

}  // namespace common
