/*
 * Checks the embedded PNG pictures of the widgets by header and by pixel. The header is read first
 * with png_info, then the sheet is decoded and probed frame by frame through frame_alpha and
 * frames_equal. Both helpers rest on the same layout: 128 x 128 cells, 15 to a row, numbered left
 * to right and then down.
 */
#include "pelm-common/src/gui/widget_pictures.h"

#include <gtest/gtest.h>

#include "pelm-common/src/gui/png_image.h"

namespace common {
namespace {

// Largest alpha inside one 128 x 128 frame of a sheet.
uint8_t frame_alpha(const RgbaImage& sheet, int frame) {
  // Frame 200 is column 200 % 15 = 5 and row 200 / 15 = 13, so its corner lies at (640, 1664).
  const uint32_t x0 = static_cast<uint32_t>(frame % 15) * 128;
  const uint32_t y0 = static_cast<uint32_t>(frame / 15) * 128;
  uint8_t m = 0;
  for (uint32_t y = y0; y < y0 + 128; ++y)
    for (uint32_t x = x0; x < x0 + 128; ++x) m = std::max(m, sheet.at(x, y)[3]);
  return m;
}

// Compares all four channels, so two frames that differ in alpha alone still count as different.
bool frames_equal(const RgbaImage& sheet, int a, int b) {
  for (uint32_t y = 0; y < 128; ++y)
    for (uint32_t x = 0; x < 128; ++x)
      for (int ch = 0; ch < 4; ++ch) {
        const uint32_t ax = static_cast<uint32_t>(a % 15) * 128 + x, ay = static_cast<uint32_t>(a / 15) * 128 + y;
        const uint32_t bx = static_cast<uint32_t>(b % 15) * 128 + x, by = static_cast<uint32_t>(b / 15) * 128 + y;
        if (sheet.at(ax, ay)[ch] != sheet.at(bx, by)[ch]) return false;
      }
  return true;
}

TEST(WidgetPictures, KnobSheetsAreRgbaGridsOf201Frames) {
  const char* keys[] = {"level", "range", "fine", "de-sp", "mix"};
  const char* names[] = {"droven-knob-level", "droven-knob-range", "droven-knob-fine", "droven-knob-desp",
                         "droven-knob-mix"};
  // Has to stop the test on failure, since the loop below indexes five entries.
  ASSERT_EQ(knob_sheet_pictures().size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    const WidgetPicture& p = knob_sheet_pictures()[i];
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(p.key, keys[i]);
    EXPECT_EQ(p.name, names[i]);
    const base::Result<PngInfo> info = png_info(p.png);
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->width, 1920u);
    // 1792 / 128 = 14 rows of 15 cells make 210 cells, nine more than the 201 frames.
    EXPECT_EQ(info->height, 1792u);
    EXPECT_EQ(info->channels, 4u);
    EXPECT_EQ(info->bits, 8u);
    const RgbaImage sheet = decode_png(p.png).take();
    // Frames 0..200 hold a knob, the nine cells after them are clear; the pointer turns.
    for (int f : {0, 100, 200}) EXPECT_EQ(frame_alpha(sheet, f), 255) << f;
    for (int f : {201, 209}) EXPECT_EQ(frame_alpha(sheet, f), 0) << f;
    EXPECT_FALSE(frames_equal(sheet, 0, 200));
    EXPECT_FALSE(frames_equal(sheet, 99, 100));
  }
}

TEST(WidgetPictures, PowerSpriteIsTwoSquareFramesOffAboveOn) {
  const WidgetPicture p = power_sprite_picture();
  EXPECT_EQ(p.name, "droven-power");
  const base::Result<PngInfo> info = png_info(p.png);
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->width, 128u);
  EXPECT_EQ(info->height, 256u);
  EXPECT_EQ(info->channels, 4u);
  const RgbaImage img = decode_png(p.png).take();
  // The symbol of the lower (on) frame is brighter red than the upper (off) one.
  const uint8_t* off = img.at(64, 40);
  const uint8_t* on = img.at(64, 128 + 40);
  // The sum is computed as int, so off[0] + 80 cannot wrap around at 255.
  EXPECT_GT(on[0], off[0] + 80);
}

}  // namespace
}  // namespace common
