/*
 * Turns embedded PNG bytes into a registered texture: decode_picture unwraps the decoder's result
 * or goes to base::fatal, and load_png_texture adds the pixels to the context's textures.
 */
#include "pelm-common/src/gui/png_texture.h"

#include <string>

#include "base/src/fatal.h"
#include "pelm-common/src/gui/png_image.h"

namespace common {

RgbaImage decode_picture(std::string_view name, std::span<const uint8_t> png) {
  base::Result<RgbaImage> img = decode_png(png);
  if (!img.ok()) base::fatal(std::string(name) + ": " + img.error());
  return std::move(img).take();
}

TextureHandle load_png_texture(GuiContext& ctx, std::string_view name, std::span<const uint8_t> png) {
  return ctx.textures().add(name, decode_picture(name, png));
}

}  // namespace common
