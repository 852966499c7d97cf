// The editor's font set: the toolkit's default font plus the three embedded families, each
// rasterised at the sizes the editor draws.
//
// The toolkit has no font fallback at draw time, so each family is one toolkit font per size,
// built from its first face with the later faces merged in for the glyphs it lacks:
//   proportional  roundo, then the default font
//   "teko"        teko, then the default proportional list (the default font)
//   "teko-semi"   teko-semi, then the same list
//   monospace     the default font, as the toolkit has it
// Text scaled far from the size its glyphs were rasterised at loses strokes (the atlas is
// sampled linearly, without mipmaps), so every size asked for is rasterised at that size times
// the display's pixels per point, and text is drawn from the face nearest its size.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pelm-common/src/gui/gui_context.h"

namespace common {

// Faces within this share of a wanted pixel size serve it without a new atlas.
inline constexpr float kFontSizeTolerance = 0.03f;
// Smallest size rasterised, pixels.
inline constexpr float kMinFontPixels = 4.0f;

// Replaces the context's font set and builds its atlas (no GL needed; the renderer uploads the
// atlas from the toolkit's texture data): every family at the widget size, and each of `sizes`.
// Inside a frame the toolkit's fonts are in use, so the install waits until the frame has been
// drawn (apply_pending_fonts); text of that frame is laid out in the fonts it started with.
void install_fonts(GuiContext& ctx, std::span<const FontSize> sizes = {});

// Whether the installed set, made for the context's pixels per point, has a face within
// kFontSizeTolerance of every size of `sizes` (and one is installed at all).
bool fonts_cover(const GuiContext& ctx, std::span<const FontSize> sizes);

// Runs an install that waited for the end of a frame; the adapter calls it after each frame.
void apply_pending_fonts(GuiContext& ctx);

// The codepoint ranges every family is built with (pairs, zero-terminated).
const ImWchar* font_glyph_ranges();

}  // namespace common
