// The editor's font set: the toolkit's default font plus the three embedded families.
//
// The toolkit has no font fallback at draw time, so each family is one toolkit font built from
// its first face with the later faces merged in for the glyphs it lacks:
//   proportional  roundo, then the default font
//   "teko"        teko, then the default proportional list (the default font)
//   "teko-semi"   teko-semi, then the same list
//   monospace     the default font, as the toolkit has it
// Glyphs are rasterised at kFontRasterPoints times the context's pixels per point; text drawn at
// any size scales those glyphs, staying sharp up to that size.
#pragma once

#include "pelm-common/src/gui/gui_context.h"

namespace common {

inline constexpr float kFontRasterPoints = 32.0f;
// Text of the toolkit's own widgets, in points.
inline constexpr float kDefaultTextPoints = 13.0f;

// Replaces the context's font set and builds its atlas (no GL needed; the renderer uploads the
// atlas from the toolkit's texture data). Inside a frame the toolkit's fonts are in use, so
// the install waits until the frame has been drawn (apply_pending_fonts); text of that frame
// is laid out in the fonts it started with.
void install_fonts(GuiContext& ctx);

// Runs an install that waited for the end of a frame; the adapter calls it after each frame.
void apply_pending_fonts(GuiContext& ctx);

// The codepoint ranges every family is built with (pairs, zero-terminated).
const ImWchar* font_glyph_ranges();

}  // namespace common
