#include "pelm-common/src/gui/fonts.h"

#include <algorithm>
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

// One face, then the default font merged in for what it lacks.
ImFont* add_family(ImFontAtlas& atlas, const EmbeddedFont& face, float px) {
  ImFontConfig cfg;
  cfg.FontDataOwnedByAtlas = false;  // the bytes are the library's read-only data
  cfg.GlyphOffset = ImVec2(0, 0);
  cfg.RasterizerMultiply = 1.0f;
  set_name(cfg, face.family);
  // The toolkit takes a mutable pointer but only reads the font data.
  void* data = const_cast<uint8_t*>(face.bytes.data());
  ImFont* font = atlas.AddFontFromMemoryTTF(data, static_cast<int>(face.bytes.size()), px, &cfg, font_glyph_ranges());
  ImFontConfig fallback;
  fallback.MergeMode = true;
  fallback.SizePixels = px;
  atlas.AddFontDefault(&fallback);
  return font;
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

void install_fonts(GuiContext& ctx) {
  ImGuiIO& io = ctx.io();
  ImFontAtlas& atlas = *io.Fonts;
  if (atlas.Locked) {
    ctx.set_fonts_pending(true);
    return;
  }
  ctx.set_fonts_pending(false);
  atlas.Clear();
  const float px = kFontRasterPoints * ctx.pixels_per_point();

  FontFamilies families;
  families.proportional = add_family(atlas, font_roundo(), px);
  ImFontConfig mono;
  mono.SizePixels = px;
  families.monospace = atlas.AddFontDefault(&mono);
  families.named.emplace_back("teko", add_family(atlas, font_teko(), px));
  families.named.emplace_back("teko-semi", add_family(atlas, font_teko_semi(), px));
  if (!atlas.Build()) base::fatal("install_fonts: the font atlas could not be built");

  io.FontDefault = families.proportional;
  // The toolkit's widgets size their text from the font size: bring them back to
  // kDefaultTextPoints in point coordinates.
  io.FontGlobalScale = kDefaultTextPoints / px;
  ctx.fonts() = std::move(families);
  ctx.count_font_install();
}

void apply_pending_fonts(GuiContext& ctx) {
  if (ctx.fonts_pending()) install_fonts(ctx);
}

}  // namespace common
