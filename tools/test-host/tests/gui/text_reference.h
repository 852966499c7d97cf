// Text drawn by the font library itself at a pixel size, compared glyph by glyph with the same
// text in a read-back of the editor: whether every stroke of every glyph made it to the screen.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "pelm-common/src/gui/rgba_image.h"

namespace e2e {

// Luminance of the background under a pixel of the read-back, before the text was drawn.
using Background = std::function<float(int x, int y)>;

struct GlyphMatch {
  std::uint32_t codepoint = 0;
  double strokes = 0;      // share of the reference's stroke pixels (coverage >= 0.5) inked on screen
  double correlation = 0;  // of the glyph's coverage on screen with the reference's
};

struct TextMatch {
  std::vector<GlyphMatch> glyphs;
  double correlation = 0;  // of the whole text, at the best placement found
  int dx = 0, dy = 0;      // that placement, relative to the expected one
};

// `text` (UTF-8) in `font` at `px` pixels (ascent to descent, as the toolkit sizes a font), laid
// out as the toolkit lays a label centred on screen pixel (cx, cy): its box of advance width by
// px placed at the floor of its top-left corner, glyphs at fractional pen positions, no
// kerning. The read-back's coverage is (luminance - background) / (text_lum - background).
// Placements within 3 pixels of the expected one are tried; the best is compared.
TextMatch match_text(const common::RgbaImage& shot, std::span<const std::uint8_t> font, std::string_view text, float px,
                     float cx, float cy, float text_lum, const Background& background);

// Median luminance of the columns 1 to 4 pixels beside a label's box, over its rows: the
// background of a label drawn on an even surface.
float beside_label(const common::RgbaImage& shot, std::span<const std::uint8_t> font, std::string_view text, float px,
                   float cx, float cy);

float luminance(const common::RgbaImage& img, int x, int y);

}  // namespace e2e
