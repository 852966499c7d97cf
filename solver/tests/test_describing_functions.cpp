// Describing functions of the tanh saturator against their small- and large-drive limits.
#include "solver/src/rt_blocks/describing_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace solver {
namespace {

TEST(DescribingFunctions, SmallDrive) {
  // tanh u = u - u³/3 + 2u⁵/15: gain 1 - x²/4 + O(x⁴), third harmonic x²/12 + O(x⁴).
  for (double x : {1e-3, 1e-2, 0.05}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(tanh_describing_gain(x), 1.0 - x * x / 4.0, x * x * x * x);
    EXPECT_NEAR(tanh_third_harmonic_ratio(x), x * x / 12.0, x * x * x * x);
  }
  EXPECT_NEAR(tanh_describing_gain(-0.01), tanh_describing_gain(0.01), 1e-15) << "even in x";
}

TEST(DescribingFunctions, LargeDrive) {
  // The output tends to a square wave: fundamental 4/π, third harmonic a third of it.
  for (double x : {1e3, 1e5}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(tanh_describing_gain(x) * x * std::numbers::pi / 4.0, 1.0, 10.0 / x);
    EXPECT_NEAR(tanh_third_harmonic_ratio(x), 1.0 / 3.0, 10.0 / x);
  }
  EXPECT_LT(tanh_describing_gain(2.0), tanh_describing_gain(1.0)) << "falls as the drive grows";
}

TEST(DescribingFunctions, ZeroDriveAnswersTheLimits) {
  // The sums are 0/0 there.
  EXPECT_EQ(tanh_describing_gain(0.0), 1.0);
  EXPECT_EQ(tanh_third_harmonic_ratio(0.0), 0.0);
  EXPECT_EQ(tanh_describing_gain(-0.0), 1.0);
}

}  // namespace
}  // namespace solver
