#include "pelm-v91/src/panel/panel_skin.h"

#include <string>

#include "base/src/fatal.h"
#include "pelm-common/src/gui/lanczos.h"
#include "pelm-common/src/gui/png_image.h"
#include "pelm-common/src/gui/png_texture.h"
#include "pelm-v91/src/panel/panel_pictures.h"

namespace pelm {
namespace {

PanelSkin load_skin(common::GuiContext& ctx, const char* side, const FaderTable& faders, const PanelLayout& layout) {
  const std::string sfx = std::string("-") + side;
  PanelSkin skin;

  base::Result<common::RgbaImage> photo = common::decode_png(panel_picture("pelmv91-bg" + sfx));
  if (!photo.ok()) base::fatal("bg.png: " + photo.error());
  const common::RgbaImage reduced = common::resize_lanczos3(photo.value(), kReducedPhotoWidth, kReducedPhotoHeight);
  skin.bg = ctx.textures().add("pelmv91-bg" + sfx, photo.value());
  skin.bg_s = ctx.textures().add("pelmv91-bg-s" + sfx, reduced);

  auto load = [&](const char* stem) {
    const std::string name = std::string(stem) + sfx;
    return common::load_png_texture(ctx, name, panel_picture(name));
  };
  skin.byp_off = load("pelmv91-byp-off");
  skin.byp_on = load("pelmv91-byp-on");
  skin.link_on = load("pelmv91-link-on");
  skin.link_off = load("pelmv91-link-off");
  skin.led = load("pelmv91-led");

  skin.faders = &faders;
  skin.bypass_pos = layout.bypass_pos;
  skin.bypass_size = layout.bypass_size;
  skin.led_pos = layout.led_pos;
  skin.power_pos = layout.power_pos;
  skin.power_size = layout.power_size;
  skin.logo_pos = layout.logo_pos;
  skin.logo_size = layout.logo_size;
  return skin;
}

}  // namespace

std::array<PanelSkin, 2> load_panel_skins(common::GuiContext& ctx) {
  PanelSkin left = load_skin(ctx, "l", LEFT_FADERS, LEFT_LAYOUT);
  PanelSkin right = load_skin(ctx, "r", RIGHT_FADERS, RIGHT_LAYOUT);
  return {std::move(left), std::move(right)};
}

}  // namespace pelm
