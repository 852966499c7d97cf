// panel-overlay SIDE OUT.png [PHOTO.png]
//
// Paints over a board's photograph (the embedded one, or PHOTO.png of 3945 x 658 pixels):
//   cyan      fader slots
//   yellow    fader hit rectangles, with the cap at values 0, 0.5 and 1 in white
//   green     EQ button: its rectangle, hit rectangle (dashed look: thinner) and the lit picture
//   magenta   POWER button: rectangle, hit rectangle and the lit picture
//   red       clip LED square with its centre, and the lit LED picture
//   orange    logo rectangle
// The pictures are composited where the editor draws them, so their printed surroundings must
// line up with the photograph's.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "pelm-common/src/gui/lanczos.h"
#include "pelm-common/src/gui/png_image.h"
#include "pelm-v91/src/panel/fader_table.h"
#include "pelm-v91/src/panel/panel_pictures.h"
#include "pelm-v91/src/panel/panel_skin.h"

namespace {

using common::RgbaImage;
using pelm::Vec2;

struct Rgba {
  uint8_t r, g, b, a;
};

struct Painter {
  RgbaImage& img;
  float ppu = pelm::kPhotoPixelsPerUnit;

  void blend(int x, int y, Rgba c) {
    if (x < 0 || y < 0 || x >= static_cast<int>(img.width) || y >= static_cast<int>(img.height)) return;
    uint8_t* p = img.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    const int a = c.a;
    p[0] = static_cast<uint8_t>((c.r * a + p[0] * (255 - a)) / 255);
    p[1] = static_cast<uint8_t>((c.g * a + p[1] * (255 - a)) / 255);
    p[2] = static_cast<uint8_t>((c.b * a + p[2] * (255 - a)) / 255);
  }
  int px(float units) const { return static_cast<int>(std::lround(units * ppu)); }

  void fill(Vec2 a, Vec2 b, Rgba c) {
    for (int y = px(a.y); y < px(b.y); ++y)
      for (int x = px(a.x); x < px(b.x); ++x) blend(x, y, c);
  }
  void outline(Vec2 a, Vec2 b, Rgba c, int width) {
    const int x0 = px(a.x), y0 = px(a.y), x1 = px(b.x), y1 = px(b.y);
    for (int t = 0; t < width; ++t) {
      for (int x = x0 - t; x <= x1 + t; ++x) {
        blend(x, y0 - t, c);
        blend(x, y1 + t, c);
      }
      for (int y = y0 - t; y <= y1 + t; ++y) {
        blend(x0 - t, y, c);
        blend(x1 + t, y, c);
      }
    }
  }
  void cross(Vec2 p, float half, Rgba c) {
    for (int d = -px(half); d <= px(half); ++d)
      for (int t = -1; t <= 1; ++t) {
        blend(px(p.x) + d, px(p.y) + t, c);
        blend(px(p.x) + t, px(p.y) + d, c);
      }
  }
  // Draws `pic` stretched over the rectangle a..b, alpha-blended.
  void picture(const RgbaImage& pic, Vec2 a, Vec2 b) {
    const int w = px(b.x) - px(a.x);
    const int h = px(b.y) - px(a.y);
    const RgbaImage fit = common::resize_lanczos3(pic, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* q = fit.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        blend(px(a.x) + x, px(a.y) + y, Rgba{q[0], q[1], q[2], q[3]});
      }
  }
};

RgbaImage embedded(const std::string& name) {
  base::Result<RgbaImage> img = common::decode_png(pelm::panel_picture(name));
  if (!img.ok()) base::fatal(name + ": " + img.error());
  return std::move(img).take();
}

Vec2 add(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 grow(Vec2 a, float d) { return {a.x + d, a.y + d}; }

void paint(Painter& p, const pelm::FaderTable& faders, const pelm::PanelLayout& lay, const std::string& side) {
  const Rgba cyan{0, 230, 255, 200}, yellow{255, 220, 0, 220}, white{255, 255, 255, 230};
  const Rgba green{40, 255, 80, 230}, magenta{255, 40, 255, 230}, red{255, 40, 40, 230}, orange{255, 150, 0, 230};
  for (const pelm::FaderSlot& s : faders) {
    p.outline({s.x, s.y}, {s.x + s.w, s.y + s.h}, cyan, 2);
    const float cx = s.x + s.w / 2;
    const float top = s.y + 1.7f;
    const float bottom = s.y + s.h - 1.7f;
    p.outline({cx - 2.5f, top - 2.6f}, {cx + 2.5f, bottom + 2.6f}, yellow, 1);
    for (float v : {0.0f, 0.5f, 1.0f}) {
      const float cy = bottom - (bottom - top) * v;
      p.outline({cx - 0.575f, cy - 1.3f}, {cx + 0.575f, cy + 1.3f}, white, 2);
    }
  }
  // EQ: the "on" picture over (pos - (0.5, 1.4)) .. (pos + size + (0.5, 1.7)).
  const Vec2 bp = lay.bypass_pos, bs = lay.bypass_size;
  p.picture(embedded("pelmv91-byp-on-" + side), {bp.x - 0.5f, bp.y - 1.4f}, {bp.x + bs.x + 0.5f, bp.y + bs.y + 1.7f});
  p.outline(bp, add(bp, bs), green, 2);
  p.outline(grow(bp, -0.4f), grow(add(bp, bs), 0.4f), green, 1);
  // POWER: the lit picture over the rectangle grown by 0.8; hit rectangle 3.6 / 0.8 wider.
  const Vec2 pp = lay.power_pos, ps = lay.power_size;
  p.picture(embedded("pelmv91-link-on-" + side), grow(pp, -0.8f), grow(add(pp, ps), 0.8f));
  p.outline(pp, add(pp, ps), magenta, 2);
  p.outline({pp.x - 3.6f, pp.y - 0.8f}, {pp.x + ps.x + 3.6f, pp.y + ps.y + 0.8f}, magenta, 1);
  // LED: 9 x 9 units centred on its point.
  const Vec2 lp = lay.led_pos;
  p.picture(embedded("pelmv91-led-" + side), {lp.x - 4.5f, lp.y - 4.5f}, {lp.x + 4.5f, lp.y + 4.5f});
  p.outline({lp.x - 4.5f, lp.y - 4.5f}, {lp.x + 4.5f, lp.y + 4.5f}, red, 1);
  p.cross(lp, 0.6f, red);
  p.outline(lay.logo_pos, add(lay.logo_pos, lay.logo_size), orange, 2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (std::string(argv[1]) != "l" && std::string(argv[1]) != "r")) {
    std::fprintf(stderr, "usage: panel-overlay l|r OUT.png [PHOTO.png]\n");
    return 2;
  }
  const std::string side = argv[1];
  RgbaImage photo;
  if (argc == 4) {
    std::ifstream in(argv[3], std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    base::Result<RgbaImage> img = common::decode_png(bytes);
    if (!img.ok()) {
      std::fprintf(stderr, "%s: %s\n", argv[3], img.error().c_str());
      return 1;
    }
    photo = std::move(img).take();
  } else {
    photo = embedded("pelmv91-bg-" + side);
  }
  if (photo.width != 3945 || photo.height != 658) {
    std::fprintf(stderr, "the photograph must be 3945 x 658 pixels\n");
    return 1;
  }
  Painter painter{photo};
  const bool left = side == "l";
  paint(painter, left ? pelm::LEFT_FADERS : pelm::RIGHT_FADERS, left ? pelm::LEFT_LAYOUT : pelm::RIGHT_LAYOUT, side);
  const std::vector<uint8_t> png = common::encode_png(photo);
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  if (!out) {
    std::fprintf(stderr, "%s: cannot write\n", argv[2]);
    return 1;
  }
  return 0;
}
