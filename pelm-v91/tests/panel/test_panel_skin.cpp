/*
 * Checks the panel's artwork from picture to screen choice. The PNG pictures must decode to fixed
 * sizes, load_panel_skins must upload them through a headless backend and join them with each
 * board's fader table and layout points, and the layout numbers must agree with the picture sizes.
 * The last test covers the choice between the full photograph and the reduced one.
 */
#include "pelm-v91/src/panel/panel_skin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "pelm-common/src/gui/png_image.h"
#include "pelm-v91/src/panel/panel_pictures.h"

namespace pelm {
namespace {

TEST(PanelPictures, DecodeToTheSizesAndKinds) {
  struct Case {
    const char* name;
    uint32_t w, h, channels;
  };
  const Case cases[] = {
      {"pelmv91-bg-l", 3945, 658, 3},   {"pelmv91-byp-off-l", 113, 96, 3}, {"pelmv91-byp-on-l", 113, 96, 3},
      {"pelmv91-link-on-l", 71, 46, 3}, {"pelmv91-link-off-l", 71, 46, 3}, {"pelmv91-led-l", 102, 102, 4},
      {"pelmv91-bg-r", 3945, 658, 3},   {"pelmv91-byp-off-r", 113, 96, 3}, {"pelmv91-byp-on-r", 113, 96, 3},
      {"pelmv91-link-on-r", 71, 46, 3}, {"pelmv91-link-off-r", 71, 46, 3}, {"pelmv91-led-r", 102, 102, 4},
  };
  // Twelve pictures stand against the fourteen textures of a loaded pair of skins, as the two
  // reduced photographs are not in this list. Entries are compared by position, so their order
  // counts too.
  ASSERT_EQ(panel_pictures().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(panel_pictures()[i].name, c.name);
    const base::Result<common::PngInfo> info = common::png_info(panel_picture(c.name));
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->width, c.w);
    EXPECT_EQ(info->height, c.h);
    EXPECT_EQ(info->channels, c.channels);
    EXPECT_EQ(info->bits, 8u);
    const base::Result<common::RgbaImage> img = common::decode_png(panel_picture(c.name));
    ASSERT_TRUE(img.ok()) << img.error();
    EXPECT_EQ(img->width, c.w);
    EXPECT_EQ(img->height, c.h);
  }
}

TEST(PanelPictures, LedIsLitInTheMiddleAndClearAtTheCorners) {
  for (const char* name : {"pelmv91-led-l", "pelmv91-led-r"}) {
    SCOPED_TRACE(name);
    const common::RgbaImage led = common::decode_png(panel_picture(name)).take();
    EXPECT_EQ(led.at(0, 0)[3], 0);
    EXPECT_EQ(led.at(101, 101)[3], 0);
    // The picture is 102 pixels square, so 101 is the last index and 51 lies next to the centre.
    const uint8_t* mid = led.at(51, 51);
    EXPECT_EQ(mid[3], 255);
    EXPECT_GT(mid[0], 200) << "red LED";
  }
}

class Skins : public ::testing::Test {
 protected:
  Skins() : ctx(&backend) {}
  // Declared before ctx, which is given its address: members are built in this order and destroyed
  // in reverse, so the backend outlives the context.
  common::HeadlessTextures backend;
  common::GuiContext ctx;
};

TEST_F(Skins, LoadUploadsEveryTextureInOrderWithTheBoardsTables) {
  std::array<PanelSkin, 2> skins = load_panel_skins(ctx);
  const char* order[] = {"pelmv91-bg-l",       "pelmv91-bg-s-l",     "pelmv91-byp-off-l", "pelmv91-byp-on-l",
                         "pelmv91-link-on-l",  "pelmv91-link-off-l", "pelmv91-led-l",     "pelmv91-bg-r",
                         "pelmv91-bg-s-r",     "pelmv91-byp-off-r",  "pelmv91-byp-on-r",  "pelmv91-link-on-r",
                         "pelmv91-link-off-r", "pelmv91-led-r"};
  ASSERT_EQ(backend.uploads().size(), std::size(order));
  for (size_t side = 0; side < 2; ++side) {
    const PanelSkin& s = skins[side];
    const common::TextureHandle tex[] = {s.bg, s.bg_s, s.byp_off, s.byp_on, s.link_on, s.link_off, s.led};
    for (size_t k = 0; k < 7; ++k) {
      // Seven textures a side: side 1 with k = 0 is entry 7, the right photograph. The handles in
      // tex[] must therefore be listed in the same sequence as order[].
      const size_t i = side * 7 + k;
      SCOPED_TRACE(order[i]);
      ASSERT_NE(tex[k], nullptr);
      EXPECT_EQ(tex[k]->name, order[i]);
      EXPECT_EQ(tex[k]->id, backend.uploads()[i].id);
    }
    EXPECT_EQ(s.bg->width, 3945u);
    EXPECT_EQ(s.bg->height, 658u);
    // A third of the full photograph: 3945 / 3 = 1315, and 658 / 3 = 219.3 becomes 219.
    EXPECT_EQ(s.bg_s->width, 1315u);
    EXPECT_EQ(s.bg_s->height, 219u);
  }
  // Addresses are compared, so a skin has to point at the shared table and not at a copy.
  EXPECT_EQ(skins[0].faders, &LEFT_FADERS);
  EXPECT_EQ(skins[1].faders, &RIGHT_FADERS);
  EXPECT_FLOAT_EQ(skins[0].bypass_pos.x, 309.5f);
  EXPECT_FLOAT_EQ(skins[1].bypass_pos.x, 29.5f);
  EXPECT_FLOAT_EQ(skins[0].led_pos.x, 314.0f);
  EXPECT_FLOAT_EQ(skins[1].led_pos.x, 34.0f);
  EXPECT_FLOAT_EQ(skins[0].power_pos.x, 32.565f);
  EXPECT_FLOAT_EQ(skins[1].power_pos.x, 300.565f);
  EXPECT_FLOAT_EQ(skins[1].logo_pos.x, 293.367f);
  EXPECT_FLOAT_EQ(skins[1].logo_size.y, 20.309f);

  // Dropping the skins frees all fourteen textures.
  skins = {};
  // The handle copies in tex[] ended with each pass of the loop, so this test holds none by the
  // time collect() runs.
  ctx.textures().collect();
  EXPECT_EQ(backend.live(), 0u);
}

TEST(PanelLayout, MirroredPartsOfTheRightBoard) {
  // The bypass button and the LED mirror the left board's about the panel's centre.
  EXPECT_FLOAT_EQ(RIGHT_LAYOUT.bypass_pos.x, kPanelWidth - LEFT_LAYOUT.bypass_pos.x - LEFT_LAYOUT.bypass_size.x);
  // bypass_pos is a left edge, so its mirror also takes off the width: 348 - 309.5 - 9 = 29.5.
  // led_pos is a centre and needs no such term: 348 - 314 = 34.
  EXPECT_FLOAT_EQ(RIGHT_LAYOUT.led_pos.x, kPanelWidth - LEFT_LAYOUT.led_pos.x);
  EXPECT_FLOAT_EQ(RIGHT_LAYOUT.bypass_pos.y, LEFT_LAYOUT.bypass_pos.y);
  EXPECT_FLOAT_EQ(RIGHT_LAYOUT.led_pos.y, LEFT_LAYOUT.led_pos.y);
}

TEST(PanelLayout, ButtonPicturesCoverTheirRectanglesAtPhotoDensity) {
  // EQ pictures over 10 x 8.5 units, power pictures over 6.285 x 4.05, the LED over 9 x 9.
  struct Case {
    const char* name;
    double units_w, units_h;
    uint32_t w, h;
  };
  const Case cases[] = {{"eq", LEFT_LAYOUT.bypass_size.x + 1.0, LEFT_LAYOUT.bypass_size.y + 3.1, 113, 96},
                        {"power", LEFT_LAYOUT.power_size.x + 1.6, LEFT_LAYOUT.power_size.y + 1.6, 71, 46},
                        {"led", 9.0, 9.0, 102, 102}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 3945 pixels over 348 units are about 11.34 a unit, so 10 units make 113.4 for a picture 113
    // wide. The 0.6 leaves room for rounding to whole pixels.
    EXPECT_NEAR(c.units_w * kPhotoPixelsPerUnit, c.w, 0.6);
    EXPECT_NEAR(c.units_h * kPhotoPixelsPerUnit, c.h, 0.6);
  }
}

// What counts is pixels per point times points per panel unit. The reduced photograph has 1315 /
// 348 = 3.78 pixels a unit, and the full one is drawn only strictly above 3.929885, about 4% more:
// 1.25 x 3.78 = 4.72 takes the full one, 1 x 3.78 does not.
TEST(PhotoChoice, FullPhotographAboveTheReducedDensity) {
  struct Case {
    const char* name;
    float ppp, s;
    bool full;
  };
  const Case cases[] = {
      {"1052 points wide, 1 px/pt", 1.0f, 1052.0f / 348.0f, false},
      {"1315 points wide, 1 px/pt", 1.0f, 1315.0f / 348.0f, false},
      {"1315 points wide, 1.25 px/pt", 1.25f, 1315.0f / 348.0f, true},
      {"1052 points wide, 2 px/pt", 2.0f, 1052.0f / 348.0f, true},
      {"exactly at the threshold", 1.0f, 3.929885f, false},
      {"just above", 1.0f, std::nextafter(3.929885f, 5.0f), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(draws_full_photo(c.ppp, c.s), c.full);
  }
}

}  // namespace
}  // namespace pelm
