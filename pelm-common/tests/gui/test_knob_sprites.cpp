/*
 * Loads the knob sheets and the power sprite, looks textures up by key, and makes a full and a
 * reduced texture from one PNG. A HeadlessTextures backend takes the uploads and keeps a record of
 * them, and the GuiContext built on it supplies the handles. The tests compare that record with
 * the names, sizes and ids the handles report.
 */
#include "pelm-common/src/gui/knob_sprites.h"

#include <gtest/gtest.h>

#include "pelm-common/src/gui/png_image.h"

namespace common {
namespace {

TEST(KnobSprites, LoadsTheSheetsInOrderThenThePowerSprite) {
  HeadlessTextures backend;
  GuiContext ctx(&backend);
  const KnobSprites s = load_knob_sprites(ctx);
  const char* names[] = {"droven-knob-level", "droven-knob-range", "droven-knob-fine",
                         "droven-knob-desp",  "droven-knob-mix",   "droven-power"};
  ASSERT_EQ(backend.uploads().size(), 6u);
  ASSERT_EQ(s.knobs.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(s.knobs[i].second->name, names[i]);
    EXPECT_EQ(s.knobs[i].second->width, 1920u);
    EXPECT_EQ(s.knobs[i].second->height, 1792u);
  }
  EXPECT_EQ(s.power->name, names[5]);
  EXPECT_EQ(s.power->height, 256u);
  // The record of uploads shows the load order: entries 0 to 4 are the knob sheets and entry 5 is
  // the power sprite.
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(backend.uploads()[i].id, i < 5 ? s.knobs[i].second->id : s.power->id);

  struct Case {
    const char* key;
    const char* name;  // nullptr: not found
  };
  // Keys match by exact spelling: the sheet droven-knob-desp answers to "de-sp" but not to "desp",
  // and a capital letter is enough to miss.
  const Case cases[] = {{"de-sp", "droven-knob-desp"},
                        {"mix", "droven-knob-mix"},
                        {"desp", nullptr},
                        {"Level", nullptr},
                        {"", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::optional<TextureHandle> t = find_texture(s, c.key);
    ASSERT_EQ(t.has_value(), c.name != nullptr);
    if (c.name != nullptr) {
      EXPECT_EQ((*t)->name, c.name);
    }
  }
}

TEST(ScaledImage, ReducedCopyKeepsTheAspectAndKnowsItsDensity) {
  HeadlessTextures backend;
  GuiContext ctx(&backend);
  struct Case {
    const char* name;
    uint32_t w, h, reduced_h, reduced_w;
  };
  // The reduced width is w * reduced_h / h, rounded: 300 * 17 / 50 = 102, and 5 * 1 / 2 = 2.5 goes
  // up to 3.
  const Case cases[] = {{"third", 300, 50, 17, 102}, {"same height", 40, 20, 20, 40}, {"round half up", 5, 2, 1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> png = encode_png(RgbaImage::filled(c.w, c.h, 10, 20, 30, 255));
    const ScaledImage img = load_scaled_image(ctx, c.name, png, 4.5f, c.reduced_h);
    EXPECT_EQ(img.full->name, c.name);
    EXPECT_EQ(img.reduced->name, std::string(c.name) + "-s");
    EXPECT_EQ(img.full->width, c.w);
    EXPECT_EQ(img.reduced->width, c.reduced_w);
    EXPECT_EQ(img.reduced->height, c.reduced_h);
    EXPECT_FLOAT_EQ(img.reduced_density, c.reduced_h / 4.5f);
  }
}

}  // namespace
}  // namespace common
