#include "pelm-common/src/gui/fonts.h"

#include <gtest/gtest.h>

#include <vector>

#include "pelm-common/src/gui/embedded_fonts.h"

namespace common {
namespace {

// Built headless: the atlas is rasterised without GL.
class Fonts : public ::testing::Test {
 protected:
  Fonts() : ctx(&backend) { install_fonts(ctx); }
  HeadlessTextures backend;
  GuiContext ctx;
};

TEST(EmbeddedFonts, AreTrueTypeFilesUnderTheirFamilyNames) {
  struct Case {
    EmbeddedFont font;
    const char* family;
  };
  const Case cases[] = {{font_roundo(), "roundo"}, {font_teko(), "teko"}, {font_teko_semi(), "teko-semi"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    EXPECT_EQ(c.font.family, c.family);
    ASSERT_GT(c.font.bytes.size(), 10000u);
    // sfnt version 1.0 (TrueType outlines).
    EXPECT_EQ(c.font.bytes[0], 0x00);
    EXPECT_EQ(c.font.bytes[1], 0x01);
    EXPECT_EQ(c.font.bytes[2], 0x00);
    EXPECT_EQ(c.font.bytes[3], 0x00);
  }
}

TEST_F(Fonts, AtlasBuildsWithEveryFamily) {
  ImFontAtlas& atlas = *ctx.io().Fonts;
  ASSERT_TRUE(atlas.IsBuilt());
  unsigned char* pixels = nullptr;
  int w = 0;
  int h = 0;
  atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
  EXPECT_NE(pixels, nullptr);
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
  const FontFamilies& f = ctx.fonts();
  ASSERT_NE(f.proportional, nullptr);
  ASSERT_NE(f.monospace, nullptr);
  EXPECT_NE(f.find("teko"), nullptr);
  EXPECT_NE(f.find("teko-semi"), nullptr);
  EXPECT_EQ(f.find("roundo"), nullptr) << "roundo is the proportional family, not a named one";
  EXPECT_EQ(f.find("Teko"), nullptr);
  EXPECT_EQ(ctx.io().FontDefault, f.proportional);
  EXPECT_FLOAT_EQ(f.proportional->FontSize, kDefaultTextPoints) << "rasterised at the widget size";
  EXPECT_FLOAT_EQ(f.proportional->FontSize * ctx.io().FontGlobalScale, kDefaultTextPoints);
  // Every family starts with its own face and has the default font merged behind it.
  EXPECT_STREQ(f.proportional->ConfigData[0].Name, "roundo");
  EXPECT_EQ(f.proportional->ConfigDataCount, 2);
  EXPECT_STREQ(f.find("teko")->ConfigData[0].Name, "teko");
  EXPECT_EQ(f.find("teko")->ConfigDataCount, 2);
  EXPECT_STREQ(f.find("teko-semi")->ConfigData[0].Name, "teko-semi");
  EXPECT_EQ(f.monospace->ConfigDataCount, 1);
}

// The default font is monospaced: a glyph taken from it advances as far as its 'M'.
float default_advance(const FontFamilies& f) { return f.monospace->FindGlyphNoFallback('M')->AdvanceX; }

TEST_F(Fonts, FamiliesUseTheirOwnFaceFirstAndFallBackToTheDefault) {
  const FontFamilies& f = ctx.fonts();
  const float mono = default_advance(f);
  struct Case {
    const char* family;
    ImFont* font;
  };
  const Case cases[] = {{"proportional", f.proportional}, {"teko", f.find("teko")}, {"teko-semi", f.find("teko-semi")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    // A proportional face: 'i' and 'W' differ in width, and neither is the default font's.
    const ImFontGlyph* i = c.font->FindGlyphNoFallback('i');
    const ImFontGlyph* w = c.font->FindGlyphNoFallback('W');
    ASSERT_NE(i, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_LT(i->AdvanceX, w->AdvanceX);
    EXPECT_NE(w->AdvanceX, mono);
    // Glyphs the editor writes: Slovak letters, the em dash, the menu triangles.
    for (ImWchar ch :
         {ImWchar(0x013E), ImWchar(0x0161), ImWchar(0x010D), ImWchar(0x0165), ImWchar(0x017E), ImWchar(0x00F4),
          ImWchar(0x0148), ImWchar(0x2014), ImWchar(0x25C0), ImWchar(0x25B6), ImWchar(0x25BE)}) {
      const ImFontGlyph* g = c.font->FindGlyphNoFallback(ch);
      ASSERT_NE(g, nullptr) << std::hex << ch;
      EXPECT_TRUE(g->Visible) << std::hex << ch;
    }
    // The currency sign is left out of the embedded faces: it comes from the default font.
    const ImFontGlyph* cur = c.font->FindGlyphNoFallback(0x00A4);
    ASSERT_NE(cur, nullptr);
    EXPECT_FLOAT_EQ(cur->AdvanceX, mono);
    // Outside every face: the fallback glyph.
    EXPECT_EQ(c.font->FindGlyphNoFallback(0x4E00), nullptr);
  }
}

TEST_F(Fonts, ReinstallingReplacesTheFontSet) {
  ImFontAtlas& atlas = *ctx.io().Fonts;
  ctx.set_pixels_per_point(2.0f);
  install_fonts(ctx);
  EXPECT_EQ(atlas.Fonts.Size, 4);
  EXPECT_FLOAT_EQ(ctx.fonts().proportional->FontSize, 2.0f * kDefaultTextPoints);
  EXPECT_FLOAT_EQ(ctx.fonts().proportional->FontSize * ctx.io().FontGlobalScale, kDefaultTextPoints);
  EXPECT_EQ(ctx.fonts().proportional, atlas.Fonts[0]);
}

// Small text scaled down from large glyphs loses strokes: each size asked for gets a face
// rasterised at that size on the display, and text takes the nearest face.
TEST_F(Fonts, SizesAskedForAreRasterisedOnTheDisplay) {
  struct Case {
    const char* name;
    float ppp;
    const char* family;
    float points;
  };
  const Case cases[] = {
      {"value box at 100 %", 1.0f, "", 8.31f},
      {"value box at 80 %", 1.0f, "", 6.65f},
      {"mode label at 100 %", 1.0f, "teko-semi", 10.96f},
      {"mode label at host scale 2", 2.0f, "teko-semi", 10.96f},
      {"about title", 1.25f, "teko", 28.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx.set_pixels_per_point(c.ppp);
    const std::vector<FontSize> sizes{{c.family, c.points}};
    EXPECT_FALSE(fonts_cover(ctx, sizes)) << "not in the set yet";
    install_fonts(ctx, sizes);
    EXPECT_TRUE(fonts_cover(ctx, sizes));
    ImFont* f = ctx.fonts().at(c.family, c.points);
    ASSERT_NE(f, nullptr);
    EXPECT_FLOAT_EQ(f->FontSize, c.points * c.ppp);
    EXPECT_STREQ(f->ConfigData[0].Name, *c.family != 0 ? c.family : "roundo");
    EXPECT_EQ(f->ConfigDataCount, 2) << "the default font merged behind";
    // The widget size stays: the toolkit's own text.
    EXPECT_FLOAT_EQ(ctx.fonts().at(c.family, kDefaultTextPoints)->FontSize, kDefaultTextPoints * c.ppp);
  }
}

TEST_F(Fonts, NearbySizesShareAFaceAndAnotherDisplayNeedsANewSet) {
  const std::vector<FontSize> sizes{{"", 8.3f}, {"teko-semi", 11.0f}};
  install_fonts(ctx, sizes);
  const std::size_t faces = ctx.fonts().faces.size();
  // Within 3 %: the same faces serve; the nearer one by ratio is taken.
  EXPECT_TRUE(fonts_cover(ctx, std::vector<FontSize>{{"", 8.5f}, {"teko-semi", 10.8f}}));
  EXPECT_FALSE(fonts_cover(ctx, std::vector<FontSize>{{"", 8.7f}}));
  EXPECT_FLOAT_EQ(ctx.fonts().at("", 9.0f)->FontSize, 8.3f);
  EXPECT_FLOAT_EQ(ctx.fonts().at("", 11.0f)->FontSize, kDefaultTextPoints);
  EXPECT_EQ(ctx.fonts().at("Teko", 11.0f), nullptr) << "no such family";
  // Sizes equal to the widget size add nothing.
  install_fonts(ctx, std::vector<FontSize>{{"", 8.3f}, {"teko-semi", 11.0f}, {"", 13.0f}});
  EXPECT_EQ(ctx.fonts().faces.size(), faces);
  ctx.set_pixels_per_point(1.5f);
  EXPECT_FALSE(fonts_cover(ctx, sizes)) << "made for another display";
}

}  // namespace
}  // namespace common
