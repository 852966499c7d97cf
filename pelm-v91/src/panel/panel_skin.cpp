/*
 * Turns the embedded PNG files into the two boards' skins. Decoding needs no GUI context, so its
 * results sit in a process-wide cache; each context then gets its own textures from that cache,
 * joined with the board's fader table and layout points. The side suffix picks the pictures at
 * decoding and keeps the texture names of the two boards apart at upload.
 */
#include "pelm-v91/src/panel/panel_skin.h"

#include <future>
#include <string>

#include "base/src/fatal.h"
#include "pelm-common/src/gui/lanczos.h"
#include "pelm-common/src/gui/png_image.h"
#include "pelm-common/src/gui/png_texture.h"
#include "pelm-v91/src/panel/panel_pictures.h"

namespace pelm {
namespace {

// One board's pictures as 8-bit RGBA.
struct BoardPictures {
  std::string sfx;  // "-l", "-r"
  common::RgbaImage photo;
  common::RgbaImage reduced;
  common::RgbaImage byp_off, byp_on, link_on, link_off, led;
};

BoardPictures decode_board(const char* side) {
  BoardPictures b;
  b.sfx = std::string("-") + side;
  base::Result<common::RgbaImage> photo = common::decode_png(panel_picture("pelmv91-bg" + b.sfx));
  if (!photo.ok()) base::fatal("bg.png: " + photo.error());
  b.photo = std::move(photo).take();
  // From 3945 x 658 this is a third in each direction, the height rounded down from 219.33.
  b.reduced = common::resize_lanczos3(b.photo, kReducedPhotoWidth, kReducedPhotoHeight);
  // The full name goes along with the bytes, so a failure can say which board's picture is
  // damaged.
  auto decode = [&](const char* stem) {
    const std::string name = std::string(stem) + b.sfx;
    return common::decode_picture(name, panel_picture(name));
  };
  b.byp_off = decode("pelmv91-byp-off");
  b.byp_on = decode("pelmv91-byp-on");
  b.link_on = decode("pelmv91-link-on");
  b.link_off = decode("pelmv91-link-off");
  b.led = decode("pelmv91-led");
  return b;
}

// Decoding and resizing both photographs takes a large share of a second: done once per
// process (the two boards side by side), the pictures kept, so an opening only uploads.
const std::array<BoardPictures, 2>& board_pictures() {
  static const std::array<BoardPictures, 2> pictures = [] {
    // The explicit async policy forces a second thread; the default one may defer the work until
    // get(), and the boards would then be decoded one after the other.
    std::future<BoardPictures> right = std::async(std::launch::async, decode_board, "r");
    BoardPictures left = decode_board("l");
    // get() waits for the right board and hands its pictures over, which works only once. Left
    // must stay at index 0, as load_panel_skins pairs by index.
    return std::array<BoardPictures, 2>{std::move(left), right.get()};
  }();
  return pictures;
}

PanelSkin load_skin(common::GuiContext& ctx, const BoardPictures& b, const FaderTable& faders,
                    const PanelLayout& layout) {
  PanelSkin skin;
  common::TextureRegistry& t = ctx.textures();
  skin.bg = t.add("pelmv91-bg" + b.sfx, b.photo);
  skin.bg_s = t.add("pelmv91-bg-s" + b.sfx, b.reduced);
  skin.byp_off = t.add("pelmv91-byp-off" + b.sfx, b.byp_off);
  skin.byp_on = t.add("pelmv91-byp-on" + b.sfx, b.byp_on);
  skin.link_on = t.add("pelmv91-link-on" + b.sfx, b.link_on);
  skin.link_off = t.add("pelmv91-link-off" + b.sfx, b.link_off);
  skin.led = t.add("pelmv91-led" + b.sfx, b.led);

  // Only the address is kept, so the table must outlive the skin.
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
  const std::array<BoardPictures, 2>& p = board_pictures();
  PanelSkin left = load_skin(ctx, p[0], LEFT_FADERS, LEFT_LAYOUT);
  PanelSkin right = load_skin(ctx, p[1], RIGHT_FADERS, RIGHT_LAYOUT);
  return {std::move(left), std::move(right)};
}

}  // namespace pelm
