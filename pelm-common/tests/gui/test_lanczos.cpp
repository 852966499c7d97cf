#include "pelm-common/src/gui/lanczos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace common {
namespace {

RgbaImage row_image(const std::vector<uint8_t>& values) {
  RgbaImage img = RgbaImage::filled(static_cast<uint32_t>(values.size()), 1, 0, 0, 0, 255);
  for (uint32_t x = 0; x < img.width; ++x) {
    uint8_t* p = img.at(x, 0);
    p[0] = p[1] = p[2] = values[x];
  }
  return img;
}

TEST(Lanczos3, KernelClosedForm) {
  // L(t) = sinc(t) sinc(t/3): 1 at 0, zero at the other integers, zero outside |t| < 3.
  EXPECT_DOUBLE_EQ(lanczos3_kernel(0.0), 1.0);
  for (int k : {-3, -2, -1, 1, 2, 3}) EXPECT_NEAR(lanczos3_kernel(k), 0.0, 1e-15) << k;
  EXPECT_EQ(lanczos3_kernel(3.5), 0.0);
  EXPECT_EQ(lanczos3_kernel(-4.0), 0.0);
  // At t = 1/2: sin(pi/2) sin(pi/6) / ((pi/2) (pi/6)) = 0.5 / (pi^2 / 12) = 6 / pi^2.
  EXPECT_NEAR(lanczos3_kernel(0.5), 6.0 / (std::numbers::pi * std::numbers::pi), 1e-15);
  EXPECT_NEAR(lanczos3_kernel(-1.5), lanczos3_kernel(1.5), 1e-15);
}

TEST(Lanczos3, ExactSizesAndConstantStaysConstant) {
  struct Case {
    const char* name;
    uint32_t sw, sh, dw, dh;
  };
  const Case cases[] = {
      {"panel photograph", 3945, 658, 1315, 219},        {"shrink odd", 37, 23, 10, 7},  {"grow", 9, 5, 31, 17},
      {"grow one way, shrink the other", 40, 6, 13, 19}, {"to one pixel", 12, 12, 1, 1}, {"from one pixel", 1, 1, 5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RgbaImage src = RgbaImage::filled(c.sw, c.sh, 200, 17, 99, 255);
    const RgbaImage out = resize_lanczos3(src, c.dw, c.dh);
    ASSERT_EQ(out.width, c.dw);
    ASSERT_EQ(out.height, c.dh);
    ASSERT_EQ(out.pixels.size(), size_t{c.dw} * c.dh * 4);
    for (size_t i = 0; i < out.pixels.size(); i += 4) {
      ASSERT_EQ(out.pixels[i], 200) << i;
      ASSERT_EQ(out.pixels[i + 1], 17) << i;
      ASSERT_EQ(out.pixels[i + 2], 99) << i;
      ASSERT_EQ(out.pixels[i + 3], 255) << i;
    }
  }
}

TEST(Lanczos3, SameSizeIsAnUnchangedCopy) {
  std::mt19937 rng(7);
  RgbaImage src = RgbaImage::filled(19, 11, 0, 0, 0, 0);
  for (auto& b : src.pixels) b = static_cast<uint8_t>(rng());
  const RgbaImage out = resize_lanczos3(src, 19, 11);
  EXPECT_EQ(out.pixels, src.pixels);
}

TEST(Lanczos3, GrowingThreefoldKeepsEverySourcePixelAtItsCentre) {
  // Output pixel 3i + 1 is centred exactly on source pixel i, where L is 1 at 0 and 0 at
  // every other integer offset.
  const unsigned seed = 20261221;
  SCOPED_TRACE(seed);
  std::mt19937 rng(seed);
  std::vector<uint8_t> values(24);
  for (auto& v : values) v = static_cast<uint8_t>(rng());
  const RgbaImage out = resize_lanczos3(row_image(values), 72, 1);
  for (uint32_t i = 0; i < values.size(); ++i) EXPECT_EQ(out.at(3 * i + 1, 0)[0], values[i]) << i;
}

TEST(Lanczos3, HalvingRemovesTheNyquistPattern) {
  // Shrinking 2:1 centres each output between two source pixels with symmetric taps, so even
  // and odd pixels carry equal total weight: an alternating 0/254 row becomes 127 away from
  // the edges (where the taps are cut and renormalised).
  std::vector<uint8_t> values(64);
  for (size_t i = 0; i < values.size(); ++i) values[i] = (i % 2 == 0) ? 0 : 254;
  const RgbaImage out = resize_lanczos3(row_image(values), 32, 1);
  for (uint32_t j = 3; j < 29; ++j) EXPECT_EQ(out.at(j, 0)[0], 127) << j;
}

TEST(Lanczos3, HalvingAStepMatchesTheClosedFormWeights) {
  // Output j of a 2:1 shrink sits at c = 2j + 0.5 with taps at offsets +-0.5, +-1.5, ...,
  // +-5.5 weighted L(offset / 2). A step from 0 to 240 at source pixel 16 gives output 8
  // (c = 16.5) the weight of the taps at and right of 16 over the total.
  std::vector<uint8_t> values(32);
  for (size_t i = 16; i < values.size(); ++i) values[i] = 240;
  const RgbaImage out = resize_lanczos3(row_image(values), 16, 1);
  auto sinc = [](double x) { return x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x); };
  for (uint32_t j : {6u, 7u, 8u, 9u}) {
    const double c = 2.0 * j + 0.5;
    double num = 0;
    double den = 0;
    for (int i = 0; i < 32; ++i) {
      const double t = (i - c) / 2.0;
      if (std::abs(t) >= 3) continue;
      const double w = sinc(t) * sinc(t / 3);
      den += w;
      if (i >= 16) num += w;
    }
    const double expected = std::clamp(240.0 * num / den, 0.0, 255.0);
    EXPECT_NEAR(out.at(j, 0)[0], expected, 0.51) << j;
  }
}

TEST(Lanczos3, TransparentPixelsLendNoColour) {
  // Left half opaque red, right half transparent green: the colour of every pixel that keeps
  // some alpha is pure red.
  RgbaImage src = RgbaImage::filled(20, 4, 0, 255, 0, 0);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 10; ++x) {
      uint8_t* p = src.at(x, y);
      p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 255;
    }
  const RgbaImage out = resize_lanczos3(src, 7, 3);
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 7; ++x) {
      const uint8_t* p = out.at(x, y);
      if (p[3] == 0) continue;
      EXPECT_EQ(p[1], 0) << x << "," << y;
      EXPECT_EQ(p[0], 255) << x << "," << y;
    }
}

}  // namespace
}  // namespace common
