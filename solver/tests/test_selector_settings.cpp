// Selector positions: sanitising and the frequency lookups.
#include "solver/src/rt_blocks/selector_settings.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace solver {
namespace {

// Sets the seven positions to the same value. The flags are fixed and include 0 and 255, so
// clamping them by mistake would show.
SelectorSettings all(std::uint8_t v) {
  return {.flags = {7, 0, 255},
          .sel_low = v,
          .sel_mid = v,
          .sel_high = v,
          .sel_d = v,
          .sel_e = v,
          .sel_f = v,
          .sel_cut = v};
}

TEST(SelectorSettings, SanitiseClampsEachPositionToItsRange) {
  // Three flags and seven positions of one byte each, without padding.
  static_assert(sizeof(SelectorSettings) == 10);
  const SelectorSettings low = SelectorSettings::sanitise(all(0));
  EXPECT_EQ(low.flags, (std::array<std::uint8_t, 3>{7, 0, 255}));
  for (std::uint8_t p : {low.sel_low, low.sel_mid, low.sel_high, low.sel_d, low.sel_e, low.sel_f, low.sel_cut}) {
    EXPECT_EQ(p, 1);
  }
  // 200 is above all the ranges, so the results are the upper limits; the lower limit is 1
  // throughout.
  const SelectorSettings high = SelectorSettings::sanitise(all(200));
  EXPECT_EQ(high.flags, low.flags);
  EXPECT_EQ(high.sel_low, 5);
  EXPECT_EQ(high.sel_mid, 6);
  EXPECT_EQ(high.sel_high, 5);
  EXPECT_EQ(high.sel_d, 11);
  EXPECT_EQ(high.sel_e, 11);
  EXPECT_EQ(high.sel_f, 11);
  EXPECT_EQ(high.sel_cut, 5);
  // A value inside the ranges passes unchanged.
  const SelectorSettings mid = SelectorSettings::sanitise(all(3));
  EXPECT_EQ(mid.sel_d, 3);
  EXPECT_EQ(mid.sel_cut, 3);
}

TEST(SelectorSettings, Lookups) {
  struct Case {
    std::uint8_t position;
    double low, mid, high, cut;
  };
  // The lookups take raw positions: 0 reads as 1, and a position past the end reads as the last
  // one. Only the mid table still changes from 5 to 6, and the cut frequency falls as the position
  // rises.
  const Case cases[] = {
      {0, 63, 700, 2800, 44800},      {1, 63, 700, 2800, 44800},    {2, 125, 1000, 4000, 12500},
      {5, 1000, 2800, 11000, 4000},   {6, 1000, 4000, 11000, 4000}, {9, 1000, 4000, 11000, 4000},
      {255, 1000, 4000, 11000, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.position));
    const SelectorSettings s = all(c.position);
    EXPECT_EQ(s.low_hz(), c.low);
    EXPECT_EQ(s.mid_hz(), c.mid);
    EXPECT_EQ(s.high_hz(), c.high);
    EXPECT_EQ(s.cut_hz(), c.cut);
  }
}

}  // namespace
}  // namespace solver
