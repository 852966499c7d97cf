#include "pelm-common/src/gui/fonts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "base/src/fatal.h"
#include "pelm-common/src/gui/embedded_fonts.h"

namespace common {
namespace {

void set_name(ImFontConfig& cfg, std::string_view name) {
  const size_t n = std::min(name.size(), sizeof(cfg.Name) - 1);
  std::memcpy(cfg.Name, name.data(), n);
  cfg.Name[n] = '\0';
}

const ImWchar* label_glyph_ranges() {
  static const ImWchar ranges[] = {
      0x0020, 0x00FF,  // Basic Latin, Latin-1
      0x2010, 0x2027,  // dashes, quotes, bullet, ellipsis
      0,
  };
  return ranges;
}

// One face at `px` pixels, then the default font merged in for what it lacks.
ImFont* add_face(ImFontAtlas& atlas, const EmbeddedFont& face, float px, GlyphSet glyphs) {
  const ImWchar* ranges = glyphs == GlyphSet::Full ? font_glyph_ranges() : label_glyph_ranges();
  ImFontConfig cfg;
  cfg.FontDataOwnedByAtlas = false;  // the bytes are the library's read-only data
  cfg.GlyphOffset = ImVec2(0, 0);
  cfg.RasterizerMultiply = 1.0f;
  set_name(cfg, face.family);
  // The toolkit takes a mutable pointer but only reads the font data.
  void* data = const_cast<uint8_t*>(face.bytes.data());
  ImFont* font = atlas.AddFontFromMemoryTTF(data, static_cast<int>(face.bytes.size()), px, &cfg, ranges);
  ImFontConfig fallback;
  fallback.MergeMode = true;
  fallback.SizePixels = px;
  fallback.GlyphRanges = ranges;
  atlas.AddFontDefault(&fallback);
  return font;
}

const EmbeddedFont* face_of(std::string_view family) {
  static const EmbeddedFont faces[] = {font_roundo(), font_teko(), font_teko_semi()};
  if (family.empty()) return &faces[0];
  for (const EmbeddedFont& f : faces) {
    if (f.family == family && family != "roundo") return &f;
  }
  return nullptr;
}

float face_pixels(float points, float ppp) { return std::max(points * ppp, kMinFontPixels); }

bool has_face(const std::vector<FontFace>& faces, std::string_view family, float px) {
  for (const FontFace& f : faces) {
    if (f.family == family && std::abs(f.pixels - px) <= kFontSizeTolerance * px) return true;
  }
  return false;
}

}  // namespace

const ImWchar* font_glyph_ranges() {
  static const ImWchar ranges[] = {
      0x0020, 0x017F,  // Basic Latin, Latin-1, Latin Extended-A
      0x2010, 0x203A,  // dashes, quotes, bullet, ellipsis, per mille, angle quotes
      0x20AC, 0x20AC,  // euro
      0x2122, 0x2122,  // trade mark
      0x2190, 0x2193,  // arrows
      0x2212, 0x2212,  // minus
      0x25B2, 0x25CF,  // triangles, black circle
      0x2713, 0x2715,  // check mark, cross
      0,
  };
  return ranges;
}

void install_fonts(GuiContext& ctx, std::span<const FontSize> sizes) {
  ImGuiIO& io = ctx.io();
  ImFontAtlas& atlas = *io.Fonts;
  if (atlas.Locked) {
    ctx.defer_font_install(std::vector<FontSize>(sizes.begin(), sizes.end()));
    return;
  }
  ctx.take_pending_fonts();
  atlas.Clear();
  const float ppp = ctx.pixels_per_point();
  const float widget_px = face_pixels(kDefaultTextPoints, ppp);

  FontFamilies families;
  families.pixels_per_point = ppp;
  // The atlas grows only as tall as its glyphs need.
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  const auto add = [&](std::string_view family, float px, GlyphSet glyphs) -> ImFont* {
    const EmbeddedFont* face = face_of(family);
    if (face == nullptr || has_face(families.faces, family, px)) return nullptr;
    ImFont* font = add_face(atlas, *face, px, glyphs);
    families.faces.push_back(FontFace{std::string(family), px, font});
    return font;
  };
  families.proportional = add("", widget_px, GlyphSet::Full);
  ImFontConfig mono;
  mono.SizePixels = widget_px;
  families.monospace = atlas.AddFontDefault(&mono);
  for (const char* name : {"teko", "teko-semi"})
    families.named.emplace_back(name, add(name, widget_px, GlyphSet::Full));
  for (const FontSize& s : sizes) add(s.family, face_pixels(s.points, ppp), s.glyphs);
  if (!atlas.Build()) base::fatal("install_fonts: the font atlas could not be built");

  io.FontDefault = families.proportional;
  // The toolkit's widgets size their text from the font size: bring them back to
  // kDefaultTextPoints in point coordinates.
  io.FontGlobalScale = kDefaultTextPoints / widget_px;
  ctx.fonts() = std::move(families);
  ctx.count_font_install();
}

bool fonts_cover(const GuiContext& ctx, std::span<const FontSize> sizes) {
  const FontFamilies& f = ctx.fonts();
  if (ctx.font_generation() == 0 || f.proportional == nullptr || f.pixels_per_point != ctx.pixels_per_point()) {
    return false;
  }
  for (const FontSize& s : sizes) {
    if (face_of(s.family) != nullptr && !has_face(f.faces, s.family, face_pixels(s.points, f.pixels_per_point)))
      return false;
  }
  return true;
}

void apply_pending_fonts(GuiContext& ctx) {
  if (auto sizes = ctx.take_pending_fonts()) install_fonts(ctx, *sizes);
}

}  // namespace common
