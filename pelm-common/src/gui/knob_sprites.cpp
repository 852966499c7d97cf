/*
 * Turns embedded PNG pictures into textures of a GUI context. The knob sheets and the power sprite
 * are uploaded at their own size, while load_scaled_image also makes a smaller Lanczos copy.
 * Lookup by key is a linear scan over the loaded sheets.
 */
#include "pelm-common/src/gui/knob_sprites.h"

#include <algorithm>
#include <cmath>

#include "base/src/fatal.h"
#include "pelm-common/src/gui/lanczos.h"
#include "pelm-common/src/gui/png_image.h"
#include "pelm-common/src/gui/png_texture.h"
#include "pelm-common/src/gui/widget_pictures.h"

namespace common {

KnobSprites load_knob_sprites(GuiContext& ctx) {
  KnobSprites out;
  for (const WidgetPicture& p : knob_sheet_pictures()) {
    out.knobs.emplace_back(std::string(p.key), load_png_texture(ctx, p.name, p.png));
  }
  const WidgetPicture power = power_sprite_picture();
  out.power = load_png_texture(ctx, power.name, power.png);
  return out;
}

std::optional<TextureHandle> find_texture(const KnobSprites& sprites, std::string_view key) {
  for (const auto& [k, tex] : sprites.knobs) {
    if (k == key) return tex;
  }
  return std::nullopt;
}

ScaledImage load_scaled_image(GuiContext& ctx, std::string_view name, std::span<const uint8_t> png, float panel_height,
                              uint32_t reduced_height) {
  base::Result<RgbaImage> img = decode_png(png);
  if (!img.ok()) base::fatal(std::string(name) + ": " + img.error());
  const RgbaImage& full = img.value();
  // Computed in double, so the product cannot wrap in 32 bits. A 400 x 200 picture reduced to
  // height 50 becomes 100 wide; a 1 x 300 one rounds to 0 and is raised to 1 below.
  const double w = std::round(static_cast<double>(reduced_height) * full.width / full.height);
  const auto reduced_width = static_cast<uint32_t>(std::max(w, 1.0));
  const RgbaImage reduced = resize_lanczos3(full, reduced_width, std::max(reduced_height, 1u));
  ScaledImage out;
  out.full = ctx.textures().add(name, full);
  out.reduced = ctx.textures().add(std::string(name) + "-s", reduced);
  // Height 50 over 25 panel units gives 2 pixels per unit; panel_height must not be zero.
  out.reduced_density = static_cast<float>(reduced_height) / panel_height;
  return out;
}

}  // namespace common
