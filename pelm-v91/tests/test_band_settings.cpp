/*
 * Pins down when two BandSettings and two ModelRequests count as equal. Gains compare as
 * floating-point numbers, the EQ switch must agree as well, and a request adds its sample rate.
 */
#include "pelm-v91/src/lib/band_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pelm {
namespace {

TEST(BandSettings, EqualityComparesGainsAsNumbers) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float a_gain;  // band 7 of a
    float b_gain;  // band 7 of b
    bool a_on;
    bool b_on;
    bool equal;
  };
  // The zero row would fail with a bytewise comparison, because 0.0f and -0.0f differ in their
  // sign bit.
  const Case cases[] = {
      {"same", 3.0f, 3.0f, true, true, true},
      {"zero and negative zero", 0.0f, -0.0f, true, true, true},
      {"one gain differs", 3.0f, 3.5f, true, true, false},
      {"eq switch differs", 3.0f, 3.0f, true, false, false},
      {"NaN equals nothing, not even NaN", nan, nan, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BandSettings a, b;
    a.gains[7] = c.a_gain;
    b.gains[7] = c.b_gain;
    a.eq_on = c.a_on;
    b.eq_on = c.b_on;
    EXPECT_EQ(a == b, c.equal);
    // Both requests carry the same rate, so the settings alone decide this result.
    EXPECT_EQ((ModelRequest{48000.0, a} == ModelRequest{48000.0, b}), c.equal);
  }
}

TEST(BandSettings, RequestsCompareTheirRate) {
  const BandSettings s;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE((ModelRequest{96000.0, s} == ModelRequest{96000.0, s}));
  EXPECT_FALSE((ModelRequest{96000.0, s} == ModelRequest{48000.0, s}));
  // Both sides hold the same settings, so only the NaN rate makes them unequal.
  EXPECT_FALSE((ModelRequest{nan, s} == ModelRequest{nan, s}));
}

}  // namespace
}  // namespace pelm
