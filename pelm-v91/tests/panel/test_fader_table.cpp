/*
 * Checks the two boards' fader tables as constant data. The left table is held against the formula
 * for its slot spacing and the right one against the left read backwards, so a change to one has
 * to be matched in the other. Row order counts as much as the coordinates, because the rows are
 * looked up by index.
 */
#include "pelm-v91/src/panel/fader_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace pelm {
namespace {

TEST(FaderTable, LeftBoardHighestBandFirstAndLevelLast) {
  ASSERT_EQ(LEFT_FADERS.size(), 30u);
  for (size_t k = 0; k < 29; ++k) {
    SCOPED_TRACE(k);
    const FaderSlot& s = LEFT_FADERS[k];
    EXPECT_EQ(s.id, "band_" + std::to_string(29 - k));
    EXPECT_EQ(s.colour, "grey");
    // 66.2 + 209/28 k, written with three decimals.
    EXPECT_NEAR(s.x, 66.2 + 209.0 / 28.0 * static_cast<double>(k), 0.0006);
  }
  EXPECT_EQ(LEFT_FADERS[29].id, "level");
  EXPECT_EQ(LEFT_FADERS[29].colour, "red");
  EXPECT_FLOAT_EQ(LEFT_FADERS[29].x, 291.2f);
  for (const FaderSlot& s : LEFT_FADERS) {
    EXPECT_FLOAT_EQ(s.y, 11.3f);
    EXPECT_FLOAT_EQ(s.w, 1.6f);
    EXPECT_FLOAT_EQ(s.h, 36.4f);
  }
}

TEST(FaderTable, RightBoardIsTheMirrorImage) {
  struct Case {
    size_t row;
    std::string_view id;
    float x;
  };
  const Case cases[] = {{0, "level", 55.2f}, {1, "band_1", 71.2f}, {2, "band_2", 78.664f}, {29, "band_29", 280.2f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(RIGHT_FADERS[c.row].id, c.id);
    EXPECT_NEAR(RIGHT_FADERS[c.row].x, c.x, 1e-4);
  }
  for (size_t k = 0; k < 30; ++k) {
    const FaderSlot& r = RIGHT_FADERS[k];
    const FaderSlot& l = LEFT_FADERS[29 - k];
    EXPECT_EQ(r.id, l.id);
    EXPECT_EQ(r.colour, l.colour);
    // 346.4 is the panel width 348 less the slot width 1.6, because x is a slot's left edge: band
    // 1 at 275.2 lands at 71.2.
    EXPECT_NEAR(r.x, 346.4f - l.x, 1e-4);
    EXPECT_EQ(r.y, l.y);
    EXPECT_EQ(r.w, l.w);
    EXPECT_EQ(r.h, l.h);
  }
  EXPECT_EQ(RIGHT_FADERS[0].colour, "red");
}

}  // namespace
}  // namespace pelm
