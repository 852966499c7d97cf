/*
 * Resizes a picture by two one-dimensional filter passes over float pixels. make_taps works out
 * once per axis which source pixels feed each output pixel, and with what weights; pass_x and
 * pass_y then apply those lists. Colours are multiplied by alpha before the passes and divided by
 * it after them, and rounding to bytes happens only at the end, so the intermediate picture keeps
 * its fractions and overshoots.
 */
#include "pelm-common/src/gui/lanczos.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "base/src/fatal.h"

namespace common {
namespace {

constexpr double kLobes = 3.0;

// The taps of one output pixel: the first source index and its normalised weights.
struct Taps {
  uint32_t first = 0;
  std::vector<float> weights;
};

// Scaling 4 pixels to 2 gives ratio 2 and support 6; output 0 is centred at 0.5 and takes source
// pixels 0 to 3, the range being cut at the picture's edges.
std::vector<Taps> make_taps(uint32_t n, uint32_t m) {
  const double ratio = static_cast<double>(n) / static_cast<double>(m);
  const double widen = std::max(ratio, 1.0);
  const double support = kLobes * widen;
  std::vector<Taps> out(m);
  for (uint32_t j = 0; j < m; ++j) {
    const double c = (static_cast<double>(j) + 0.5) * ratio - 0.5;
    // Adding and subtracting 1 leaves out pixels exactly at the support's edge, where the kernel
    // is zero.
    const auto lo = static_cast<int64_t>(std::max(std::floor(c - support) + 1.0, 0.0));
    const auto hi = static_cast<int64_t>(std::min(std::ceil(c + support) - 1.0, static_cast<double>(n - 1)));
    Taps& t = out[j];
    t.first = static_cast<uint32_t>(lo);
    double sum = 0.0;
    std::vector<double> w;
    for (int64_t i = lo; i <= hi; ++i) {
      const double k = lanczos3_kernel((static_cast<double>(i) - c) / widen);
      w.push_back(k);
      sum += k;
    }
    if (w.empty() || sum == 0.0) {
      // Cannot happen for n, m >= 1 (the nearest pixel always has a positive weight).
      base::fatal("resize_lanczos3: empty kernel");
    }
    t.weights.reserve(w.size());
    // Dividing by the sum keeps a flat area's level even at the borders, where part of the kernel
    // is cut off.
    for (double k : w) t.weights.push_back(static_cast<float>(k / sum));
  }
  return out;
}

// One pass along x of a premultiplied float picture: src is sw x h, result m x h.
std::vector<float> pass_x(const std::vector<float>& src, uint32_t sw, uint32_t h, const std::vector<Taps>& taps) {
  const auto m = static_cast<uint32_t>(taps.size());
  std::vector<float> out(size_t{m} * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    const float* row = &src[size_t{y} * sw * 4];
    float* dst = &out[size_t{y} * m * 4];
    for (uint32_t j = 0; j < m; ++j) {
      const Taps& t = taps[j];
      float acc[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const float* p = row + (t.first + k) * 4;
        const float wk = t.weights[k];
        for (int ch = 0; ch < 4; ++ch) acc[ch] += wk * p[ch];
      }
      for (int ch = 0; ch < 4; ++ch) dst[j * 4 + static_cast<uint32_t>(ch)] = acc[ch];
    }
  }
  return out;
}

// Adds whole weighted rows into the output row, which reads memory in order and relies on the
// output starting at zero.
std::vector<float> pass_y(const std::vector<float>& src, uint32_t w, const std::vector<Taps>& taps) {
  const auto m = static_cast<uint32_t>(taps.size());
  std::vector<float> out(size_t{w} * m * 4, 0.0f);
  for (uint32_t j = 0; j < m; ++j) {
    const Taps& t = taps[j];
    float* dst = &out[size_t{j} * w * 4];
    for (size_t k = 0; k < t.weights.size(); ++k) {
      const float* row = &src[(t.first + k) * w * 4];
      const float wk = t.weights[k];
      for (size_t i = 0; i < size_t{w} * 4; ++i) dst[i] += wk * row[i];
    }
  }
  return out;
}

// The kernel's negative lobes can push values outside 0..255, so the clamp must precede the cast,
// which is undefined for floats out of range.
uint8_t to_byte(float v) {
  const float r = std::nearbyint(std::clamp(v, 0.0f, 255.0f));
  return static_cast<uint8_t>(r);
}

}  // namespace

double lanczos3_kernel(double t) {
  const double a = std::abs(t);
  if (a >= kLobes) return 0.0;
  // The formula below would be 0 / 0 at the centre, where the limit is 1.
  if (a < 1e-12) return 1.0;
  const double pt = std::numbers::pi * t;
  // At t = 0.5 this gives about 0.61, at t = 1.5 about -0.14.
  return kLobes * std::sin(pt) * std::sin(pt / kLobes) / (pt * pt);
}

RgbaImage resize_lanczos3(const RgbaImage& src, uint32_t width, uint32_t height) {
  // A zero size would divide by zero in make_taps or wrap n - 1.
  if (width == 0 || height == 0 || src.width == 0 || src.height == 0) {
    base::fatal("resize_lanczos3: empty picture");
  }
  if (src.width == width && src.height == height) return src;

  // Premultiply, in float.
  std::vector<float> pm(src.pixels.size());
  for (size_t i = 0; i < src.pixels.size(); i += 4) {
    const float a = src.pixels[i + 3];
    const float f = a / 255.0f;
    pm[i] = src.pixels[i] * f;
    pm[i + 1] = src.pixels[i + 1] * f;
    pm[i + 2] = src.pixels[i + 2] * f;
    pm[i + 3] = a;
  }
  // Rows are narrowed first, so the intermediate picture is width x src.height and the second pass
  // must use the new width. If one side keeps its size, its pass has ratio 1 and leaves the pixels
  // practically unchanged.
  const std::vector<float> mid = pass_x(pm, src.width, src.height, make_taps(src.width, width));
  const std::vector<float> res = pass_y(mid, width, make_taps(src.height, height));

  RgbaImage out{width, height, std::vector<uint8_t>(res.size())};
  for (size_t i = 0; i < res.size(); i += 4) {
    const float a = std::clamp(res[i + 3], 0.0f, 255.0f);
    // Colour 200 at alpha 128 was filtered as about 100.4, and 255 / 128 brings it back to 200.
    // Fully transparent pixels come out black instead of dividing by zero.
    const float inv = a > 0.0f ? 255.0f / a : 0.0f;
    out.pixels[i] = to_byte(res[i] * inv);
    out.pixels[i + 1] = to_byte(res[i + 1] * inv);
    out.pixels[i + 2] = to_byte(res[i + 2] * inv);
    out.pixels[i + 3] = to_byte(a);
  }
  return out;
}

}  // namespace common
