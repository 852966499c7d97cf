/*
 * Draws a text with stb_truetype, turns the read-back's pixels into ink coverage and scores one
 * against the other. The layout and the expected corner are worked out the same way for matching
 * and for sampling the background, so both agree on where the label is. Matching first searches
 * for the placement with the highest correlation over the whole text, then scores every glyph at
 * that single placement. No state is kept between calls; each layout parses the font again.
 */
#include "tools/test-host/tests/gui/text_reference.h"

#include <algorithm>
#include <cmath>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include "stb/stb_truetype.h"

namespace e2e {
namespace {

// The lead byte gives the sequence length and its top bits, and each following byte adds six more:
// E2 96 B6 becomes 0x25B6. A sequence cut off by the end of the string yields the bits read so
// far.
std::vector<std::uint32_t> code_points(std::string_view s) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
    std::uint32_t c = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
    for (int k = 1; k < n && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    out.push_back(c);
    i += static_cast<std::size_t>(n);
  }
  return out;
}

// Coverage is stored row by row, w * h values from 0 to 1.
struct Glyph {
  std::uint32_t codepoint;
  int x0, y0, w, h;  // bitmap placement relative to the label box's top-left corner
  std::vector<float> cov;
};

// Blank characters such as a space add to the width but get no glyph entry.
struct Layout {
  float width = 0;  // sum of advances
  std::vector<Glyph> glyphs;
};

// `shift` is the pen's starting fraction of a pixel; it changes how the glyphs are rasterised but
// is left out of the width. A font that can't be read gives an empty layout of width 0.
Layout lay_out(std::span<const std::uint8_t> font, std::string_view text, float px, float shift) {
  stbtt_fontinfo info;
  Layout l;
  if (stbtt_InitFont(&info, font.data(), stbtt_GetFontOffsetForIndex(font.data(), 0)) == 0) return l;
  const float scale = stbtt_ScaleForPixelHeight(&info, px);
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
  // The toolkit's baseline: its rounded-up ascent.
  const float baseline = std::floor(static_cast<float>(ascent) * scale + 1.0f);
  float pen = shift;
  for (const std::uint32_t cp : code_points(text)) {
    int advance = 0, lsb = 0;
    stbtt_GetCodepointHMetrics(&info, static_cast<int>(cp), &advance, &lsb);
    // The pen is split in two: at 10.75 the bitmap is placed from pixel 10 and the rasteriser gets
    // 0.75, so the antialiasing matches that position.
    const float ipen = std::floor(pen);
    const float sub = pen - ipen;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetCodepointBitmapBoxSubpixel(&info, static_cast<int>(cp), scale, scale, sub, 0.0f, &x0, &y0, &x1, &y1);
    Glyph g{cp, static_cast<int>(ipen) + x0, static_cast<int>(baseline) + y0, x1 - x0, y1 - y0, {}};
    if (g.w > 0 && g.h > 0) {
      std::vector<unsigned char> bits(static_cast<std::size_t>(g.w) * static_cast<std::size_t>(g.h));
      stbtt_MakeCodepointBitmapSubpixel(&info, bits.data(), g.w, g.h, g.w, scale, scale, sub, 0.0f,
                                        static_cast<int>(cp));
      g.cov.resize(bits.size());
      for (std::size_t i = 0; i < bits.size(); ++i) g.cov[i] = bits[i] / 255.0f;
      l.glyphs.push_back(std::move(g));
    }
    pen += static_cast<float>(advance) * scale;
  }
  l.width = pen - shift;
  return l;
}

struct Placed {
  int x0, y0;  // the label box's top-left corner on screen
};

// For example, a width of 45.5 centred on 100 starts at 77.25, so at pixel 77.
Placed expected_corner(float width, float px, float cx, float cy) {
  return Placed{static_cast<int>(std::floor(cx - width / 2)), static_cast<int>(std::floor(cy - px / 2))};
}

// Both inputs need the same length. Empty or constant input gives 0 instead of a division by zero.
// An even change of brightness or contrast doesn't alter the result, which is why stroke ink is
// counted separately.
double pearson(const std::vector<double>& a, const std::vector<double>& b) {
  const double n = static_cast<double>(a.size());
  if (n == 0) return 0;
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ma += a[i];
    mb += b[i];
  }
  ma /= n;
  mb /= n;
  double sab = 0, saa = 0, sbb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

}  // namespace

// A plain mean of the three channels. Pixels outside the image read as 0, so trial placements may
// run over its edge.
float luminance(const common::RgbaImage& img, int x, int y) {
  if (x < 0 || y < 0 || x >= static_cast<int>(img.width) || y >= static_cast<int>(img.height)) return 0;
  const std::uint8_t* p = img.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
  return (p[0] + p[1] + p[2]) / 3.0f;
}

float beside_label(const common::RgbaImage& shot, std::span<const std::uint8_t> font, std::string_view text, float px,
                   float cx, float cy) {
  const Layout l = lay_out(font, text, px, 0.0f);
  const Placed c = expected_corner(l.width, px, cx, cy);
  std::vector<float> v;
  for (int y = c.y0; y < c.y0 + static_cast<int>(px); ++y) {
    for (int d = 1; d <= 4; ++d) {
      // Samples lie 4 to 7 pixels outside the box on either side; the gap keeps ink out when the
      // label sits a few pixels from its expected place.
      v.push_back(luminance(shot, c.x0 - 3 - d, y));
      v.push_back(luminance(shot, c.x0 + static_cast<int>(std::ceil(l.width)) + 3 + d, y));
    }
  }
  // Only the middle element has to be in order. The median keeps a few odd pixels from shifting
  // the result.
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v.empty() ? 0.0f : v[v.size() / 2];
}

TextMatch match_text(const common::RgbaImage& shot, std::span<const std::uint8_t> font, std::string_view text, float px,
                     float cx, float cy, float text_lum, const Background& background) {
  // With background 35 and text 240, a reading of 137.5 gives 0.5. Only text brighter than its
  // background can be measured; where the two are within 1 of each other the coverage counts as 0.
  const auto coverage = [&](int x, int y) {
    const float bg = background(x, y);
    const float d = text_lum - bg;
    return d > 1.0f ? std::clamp((luminance(shot, x, y) - bg) / d, 0.0f, 1.0f) : 0.0f;
  };
  TextMatch best;
  // Below any possible correlation, so the first placement tried is always taken.
  best.correlation = -2;
  Layout best_layout;
  Placed best_at{0, 0};
  // Fractions of a pixel need a new rasterisation, whole pixels only an offset: 4 shifts by 49
  // offsets make 196 placements.
  for (const float shift : {0.0f, 0.25f, 0.5f, 0.75f}) {
    const Layout l = lay_out(font, text, px, shift);
    const Placed c = expected_corner(l.width, px, cx, cy);
    for (int dy = -3; dy <= 3; ++dy) {
      for (int dx = -3; dx <= 3; ++dx) {
        std::vector<double> ref, got;
        for (const Glyph& g : l.glyphs) {
          for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x) {
              ref.push_back(g.cov[static_cast<std::size_t>(y * g.w + x)]);
              got.push_back(coverage(c.x0 + dx + g.x0 + x, c.y0 + dy + g.y0 + y));
            }
        }
        const double r = pearson(ref, got);
        if (r > best.correlation) {
          best.correlation = r;
          best.dx = dx;
          best.dy = dy;
          best_layout = l;
          best_at = Placed{c.x0 + dx, c.y0 + dy};
        }
      }
    }
  }
  // The whole text's reference coverage, so a glyph's surroundings show its neighbours' ink.
  const auto composite = [&](int x, int y) {
    // Boxes of neighbouring glyphs can overlap, so their coverage is added and capped at full ink.
    float sum = 0.0f;
    for (const Glyph& o : best_layout.glyphs) {
      const int gx = x - o.x0, gy = y - o.y0;
      if (gx >= 0 && gy >= 0 && gx < o.w && gy < o.h) sum += o.cov[static_cast<std::size_t>(gy * o.w + gx)];
    }
    return std::min(sum, 1.0f);
  };
  for (const Glyph& g : best_layout.glyphs) {
    GlyphMatch m;
    m.codepoint = g.codepoint;
    int strokes = 0, inked = 0;
    std::vector<double> ref, got;
    // The glyph's box and a pixel around it (a full box, like a small full stop, has no shape
    // of its own inside it).
    for (int y = -1; y <= g.h; ++y)
      for (int x = -1; x <= g.w; ++x) {
        const bool inside = x >= 0 && y >= 0 && x < g.w && y < g.h;
        const float own = inside ? g.cov[static_cast<std::size_t>(y * g.w + x)] : 0.0f;
        const float a = coverage(best_at.x0 + g.x0 + x, best_at.y0 + g.y0 + y);
        ref.push_back(composite(g.x0 + x, g.y0 + y));
        got.push_back(a);
        // Strokes are counted from the glyph's own coverage, not the composite, so a neighbour's
        // ink adds none. A quarter of full ink on screen is enough, which tolerates softer edges
        // but not a missing stroke.
        if (own >= 0.5f) {
          ++strokes;
          if (a >= 0.25f) ++inked;
        }
      }
    // A glyph with no pixel at half coverage has no strokes to lose and counts as complete.
    m.strokes = strokes > 0 ? static_cast<double>(inked) / strokes : 1.0;
    m.correlation = pearson(ref, got);
    best.glyphs.push_back(m);
  }
  return best;
}

}  // namespace e2e
