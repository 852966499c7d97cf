/*
 * Pins the attribute lists that WGL reads to choose a pixel format and create a context: pairs of
 * name and value, ended by 0. Whole lists are compared, so a moved pair fails like a wrong value.
 */
#include "orrim/src/glconfig/gl_config.h"

#include <gtest/gtest.h>

namespace orrim {
namespace {

TEST(GlConfig, EditorPixelFormatAttributesInOrder) {
  const std::array<int, 29> want = {0x2001, 1, 0x2003, 0x2027, 0x2010, 1, 0x2011, 1, 0x2013, 0x202B,
                                    0x2015, 8, 0x2017, 8,      0x2019, 8, 0x201B, 8, 0x2022, 24,
                                    0x2023, 8, 0x2041, 0,      0x2042, 0, 0x20A9, 1, 0};
  EXPECT_EQ(pixel_format_attribs(GlContextConfig{}), want);
}

TEST(GlConfig, SamplesAndSwitchesReachTheirAttributes) {
  GlContextConfig c;
  c.samples = 4;
  c.srgb = false;
  c.double_buffer = false;
  // Values sit at the odd indexes, each behind its name. Asking for 4 samples also turns the
  // sample-buffer value from 0 to 1.
  const auto a = pixel_format_attribs(c);
  EXPECT_EQ(a[7], 0);   // double buffer
  EXPECT_EQ(a[23], 1);  // sample buffers
  EXPECT_EQ(a[25], 4);  // samples
  EXPECT_EQ(a[27], 0);  // sRGB
  EXPECT_EQ(a[28], 0);  // terminator
}

TEST(GlConfig, ContextAttributes) {
  const std::array<int, 7> core = {0x2091, 3, 0x2092, 2, 0x9126, 1, 0};
  EXPECT_EQ(context_attribs(GlContextConfig{}), core);
  GlContextConfig compat;
  compat.profile = GlProfile::Compatibility;
  compat.major = 4;
  compat.minor = 5;
  // 0x9126 is the profile mask, 1 for core and 2 for compatibility.
  const std::array<int, 7> want = {0x2091, 4, 0x2092, 5, 0x9126, 2, 0};
  EXPECT_EQ(context_attribs(compat), want);
}

}  // namespace
}  // namespace orrim
