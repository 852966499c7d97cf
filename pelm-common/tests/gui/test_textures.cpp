/*
 * Decodes and encodes PNG pictures in memory and follows textures from upload to release. Bad
 * bytes make decode_png return an error, while load_png_texture ends the process. A texture lives
 * as long as any handle to it, but the backend gets it back only when collect() runs. The tests
 * therefore drop handles, call collect() and read the backend's own record of what is live and
 * what was released.
 */
#include "pelm-common/src/gui/png_texture.h"

#include <gtest/gtest.h>

#include <vector>

#include "pelm-common/src/gui/png_image.h"
#include "pelm-common/src/gui/textures.h"

namespace common {
namespace {

// A 2 x 1 8-bit RGB PNG: red, then green.
const std::vector<uint8_t> kTinyPng = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x7B, 0x40, 0xE8, 0xDD, 0x00, 0x00, 0x00,
    0x0F, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0xF8, 0xCF, 0xC0, 0xC0, 0xF0, 0x9F, 0x01, 0x00, 0x07, 0xFF,
    0x01, 0xFF, 0xB8, 0x04, 0x35, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

TEST(PngImage, DecodesToRgbaWithOpaqueAlpha) {
  const base::Result<PngInfo> info = png_info(kTinyPng);
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->width, 2u);
  EXPECT_EQ(info->height, 1u);
  // png_info describes the file as stored, with three channels; decode_png adds the fourth, with
  // alpha 255.
  EXPECT_EQ(info->channels, 3u);
  EXPECT_EQ(info->bits, 8u);
  const base::Result<RgbaImage> img = decode_png(kTinyPng);
  ASSERT_TRUE(img.ok()) << img.error();
  EXPECT_EQ(img->pixels, (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255}));
}

TEST(PngImage, BadInputIsAnErrorWithTheDecodersReason) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool header_readable;
  };
  // 40 bytes hold the 8-byte signature, the 25-byte header chunk and 7 bytes of the next chunk.
  // The size can therefore be read, but there is no pixel data to decode.
  std::vector<uint8_t> truncated(kTinyPng.begin(), kTinyPng.begin() + 40);
  std::vector<uint8_t> not_png = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
  const Case cases[] = {{"empty", {}, false}, {"cut after the header", truncated, true}, {"not a PNG", not_png, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const base::Result<RgbaImage> img = decode_png(c.bytes);
    ASSERT_FALSE(img.ok());
    EXPECT_FALSE(img.error().empty());
    EXPECT_EQ(png_info(c.bytes).ok(), c.header_readable);
  }
}

TEST(PngImage, EncodedPictureDecodesToTheSamePixels) {
  RgbaImage img = RgbaImage::filled(5, 3, 0, 0, 0, 0);
  // The values wrap at 256: i = 7 gives 270, stored as 14. Alpha varies like the colours, so
  // partly transparent pixels must come back unchanged too.
  for (size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<uint8_t>(i * 37 + 11);
  const std::vector<uint8_t> png = encode_png(img);
  const base::Result<PngInfo> info = png_info(png);
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->channels, 4u);
  const base::Result<RgbaImage> back = decode_png(png);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->width, 5u);
  EXPECT_EQ(back->height, 3u);
  EXPECT_EQ(back->pixels, img.pixels);
}

TEST(Textures, LiveWhileAHandleDoesAndAreReleasedAtCollect) {
  HeadlessTextures backend;
  GuiContext ctx(&backend);
  TextureHandle a = load_png_texture(ctx, "tiny", kTinyPng);
  ASSERT_EQ(backend.uploads().size(), 1u);
  EXPECT_EQ(a->name, "tiny");
  EXPECT_EQ(a->width, 2u);
  EXPECT_EQ(a->height, 1u);
  EXPECT_EQ(a->id, backend.uploads()[0].id);
  const TextureOptions& o = backend.uploads()[0].options;
  EXPECT_TRUE(o.linear_mag && o.linear_min && o.clamp_edges && !o.mipmaps);

  TextureHandle copy = a;
  a.reset();
  ctx.textures().collect();
  EXPECT_EQ(backend.live(), 1u) << "a second handle keeps the texture";
  // Read before the reset, since the handle is empty afterwards and the id is needed to recognise
  // the release.
  const ImTextureID id = copy->id;
  copy.reset();
  EXPECT_EQ(backend.live(), 1u) << "released only at collect, where the GL context is current";
  ctx.textures().collect();
  ASSERT_EQ(backend.released().size(), 1u);
  EXPECT_EQ(backend.released()[0], id);
}

TEST(Textures, HandlesMayOutliveTheirContext) {
  HeadlessTextures backend;
  TextureHandle t;
  {
    GuiContext ctx(&backend);
    // The context ends at the closing brace while t lives on. The backend is declared outside the
    // block, so it can still be asked what was released.
    t = ctx.textures().add("x", RgbaImage::filled(3, 3, 1, 2, 3, 4));
  }
  t.reset();  // the context and its GL textures are gone: nothing to release
  EXPECT_TRUE(backend.released().empty());
}

TEST(PngTextureDeathTest, UndecodablePictureIsFatalWithItsName) {
  HeadlessTextures backend;
  GuiContext ctx(&backend);
  const std::vector<uint8_t> bad = {1, 2, 3, 4, 5, 6, 7, 8};
  // EXPECT_DEATH runs the call in a child process and matches what it prints to stderr. The name
  // in front of the colon tells which picture failed.
  EXPECT_DEATH(load_png_texture(ctx, "pelmv91-led-l", bad), "pelmv91-led-l: ");
}

}  // namespace
}  // namespace common
