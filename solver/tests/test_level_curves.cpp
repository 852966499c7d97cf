// The curve module: taper, wiper travel, table interpolation, the level table and the curve
// family, and the stored settings.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "solver/generated/names_stored.h"
#include "solver/src/m0/level_curves.h"
#include "solver/src/m0/settings.h"
#include "solver/src/m0/taper.h"

namespace solver {
namespace {

// Checks the curve functions from the smallest up: taper and table interpolation first, then the
// level table and curve rows, then the two-input family built on them. Expected values are
// literals, or come from the module's own constant tables and row_curve. The tests share no
// mutable state and can run in any order. This helper drops a row's leading position, so bp[k] is
// row[k + 1]; the span owns nothing, so the row must outlive it.
std::span<const double, kCurveBreakpoints> breakpoints(const CurveRow& row) {
  return std::span<const double, kCurveBreakpoints>(row.data() + 1, kCurveBreakpoints);
}

TEST(Taper, AudioTaperSpansFiftyDecibels) {
  const struct {
    double x, want;
  } cases[] = {{0.5, 0.05324021520202245}, {0.0, 0.0}, {1.0, 1.0}, {-3.0, 0.0}, {7.0, 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(audio_taper(c.x), c.want);
  }
}

TEST(Taper, WiperStopsThirtyFiveOhmsShortOfEachEnd) {
  const auto a = pot_wiper_fraction(0.0, 10000.0);
  const auto b = pot_wiper_fraction(1.0, 10000.0);
  ASSERT_TRUE(a && b);
  // 35 Ω of a 10 kΩ track is 0.0035 at each end, and `ends` holds both together, 0.007. The
  // literals are exact doubles, so reordering the arithmetic can break these checks.
  EXPECT_EQ(a->fraction, 0.0035);
  EXPECT_EQ(b->fraction, 0.9964999999999999);
  EXPECT_EQ(a->ends, 0.007);
  EXPECT_EQ(pot_wiper_fraction(-2.0, 10000.0)->fraction, a->fraction);
  // Tracks that would divide by zero or put the wiper outside the track have no fraction.
  for (double r : {0.0, 35.0, 70.0, -1000.0, std::nan(""), HUGE_VAL}) {
    SCOPED_TRACE(r);
    EXPECT_FALSE(pot_wiper_fraction(1.0, r).has_value());
  }
  // 71 Ω leaves 1 Ω of travel once both 35 Ω ends are taken off; 70 Ω leaves none.
  EXPECT_TRUE(pot_wiper_fraction(1.0, 71.0).has_value());
}

// Pairs are (output, input) and the inputs may rise or fall. For `down` at 3 the segment runs from
// input 4 to 2, so the answer is 2 + (4 − 2)·(3 − 4)/(2 − 4) = 3. Outside the table the nearest
// end segment is extended: `yx` at 5 gives 10·(5 − 1)/(3 − 1) = 20.
TEST(Taper, InterpolationFollowsTheTableEitherWay) {
  const std::vector<std::pair<double, double>> yx = {{0.0, 1.0}, {10.0, 3.0}};  // (y, x)
  const std::vector<std::pair<double, double>> down = {{1.0, 5.0}, {2.0, 4.0}, {4.0, 2.0}};
  const struct {
    const char* name;
    const std::vector<std::pair<double, double>>* t;
    double x, want;
  } cases[] = {
      {"inside", &yx, 2.0, 5.0},
      {"extrapolated below", &yx, 0.0, -5.0},
      {"extrapolated above", &yx, 5.0, 20.0},
      {"descending x", &down, 3.0, 3.0},
      {"descending, beyond the last x", &down, 0.0, 6.0},
      {"descending, before the first x", &down, 6.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(interp_table(*c.t, c.x), c.want);
  }
  // The _xy form takes its pairs input first.
  const std::vector<std::pair<double, double>> xy = {{1.0, 0.0}, {3.0, 10.0}};
  EXPECT_DOUBLE_EQ(interp_table_xy(xy, 2.0), 5.0);
}

TEST(Taper, EqualNeighbouringInputsAnswerTheSegmentStart) {
  // Without the rule the segment of two equal inputs divides 0 by 0.
  const std::vector<std::pair<double, double>> t = {{-0.8, 17.3}, {-0.9, 17.3}, {-1.3, 17.29}};
  EXPECT_EQ(interp_table(t, 17.3), -0.8);
  // The argument has to be negative, because fixed_curve answers 0 from 0 upwards and would not
  // reach the table.
  EXPECT_EQ(fixed_curve(-1e-17), -0.8);  // x + 17.3 rounds to 17.3
  EXPECT_EQ(lerp_segment(2.0, 5.0, 2.0, 7.0, 2.0), 5.0);
}

TEST(TaperDeathTest, FewerThanTwoPairsIsFatal) {
  const std::vector<std::pair<double, double>> one = {{1.0, 2.0}};
  EXPECT_DEATH(interp_table(one, 1.0), "fewer than two pairs");
  EXPECT_DEATH(interp_table_xy({}, 1.0), "fewer than two pairs");
}

TEST(LevelCurves, LevelTableBothWays) {
  // Levels beyond the table clamp to its end positions, whereas level_for_position below extends
  // the last segment.
  EXPECT_EQ(position_for_level(25.0), 0.02);
  EXPECT_EQ(position_for_level(-5.0), 0.99);
  EXPECT_DOUBLE_EQ(position_for_level(16.906), 0.5);
  EXPECT_DOUBLE_EQ(level_for_position(0.5), 16.906);
  // 0.45 lies halfway between two neighbouring table positions, so the answer is the mean of their
  // levels, 17.3105.
  EXPECT_NEAR(level_for_position(0.45), 0.5 * (17.715 + 16.906), 1e-12);
  EXPECT_LT(level_for_position(0.999), -1.035);  // not clamped
}

TEST(LevelCurves, RowsHaveTheShapeOfTheGivenRows) {
  ASSERT_EQ(CURVE_ROWS.size(), 24u);
  for (std::size_t r = 0; r < CURVE_ROWS.size(); ++r) {
    SCOPED_TRACE(r);
    const CurveRow& row = CURVE_ROWS[r];
    EXPECT_EQ(row[0], LEVEL_TABLE[r].first);
    EXPECT_EQ(row[1], LEVEL_TABLE[r].second);
    std::size_t lead = 1;
    while (lead < kCurveBreakpoints && row[1 + lead] == row[1]) ++lead;
    // `lead` counts the breakpoints equal to the first one. After them the breakpoints must fall
    // strictly, or a later segment would have zero width.
    EXPECT_GE(lead, 4u);
    for (std::size_t k = lead; k < kCurveBreakpoints; ++k) EXPECT_LT(row[1 + k], row[k]) << k;
    EXPECT_GE(row[kCurveBreakpoints], -31.7);
    EXPECT_LE(row[kCurveBreakpoints], -24.5);
    if (r > 0) {
      // At each breakpoint a row lies strictly below the row before it, so rows never cross or
      // touch.
      for (std::size_t k = 1; k <= kCurveBreakpoints; ++k) EXPECT_LT(row[k], CURVE_ROWS[r - 1][k]) << k;
    }
  }
  // The four given rows are kept as given.
  EXPECT_EQ(CURVE_ROWS[5][0], 0.5);
  EXPECT_EQ(CURVE_ROWS[5][6], 16.898);
  EXPECT_EQ(CURVE_ROWS[14][31], -27.179);
  EXPECT_EQ(CURVE_ROWS[23][31], -31.663);
}

TEST(LevelCurves, RowCurveMeetsTheOutputsAtTheBreakpoints) {
  const auto bp = breakpoints(CURVE_ROWS[5]);
  EXPECT_EQ(row_curve(bp, bp[0]), -0.8);
  EXPECT_EQ(row_curve(bp, bp[0] - 5e-7), -0.8);
  // The loop starts past the equal leading breakpoints: one input has one answer, so they cannot
  // each return their own output.
  for (std::size_t k = 5; k < kCurveBreakpoints; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(row_curve(bp, bp[k]), CURVE_OUTPUTS[k], 1e-12);
  }
  // row_curve itself does not clamp; the floor of −9.5 appears only in level_curve_2d.
  EXPECT_LT(row_curve(bp, bp[30] - 10.0), -9.5);  // along the last segment
}

TEST(LevelCurves, CurveFamily) {
  const struct {
    const char* name;
    double a, b, want;
  } cases[] = {
      {"b = 0", 0.5, 0.0, 0.0},
      {"b positive", 0.3, 2.0, 0.0},
      {"b just below 0 on a given row", 0.5, -1e-9, -0.8},
      {"very negative b", 0.5, -1e6, -9.5},
      {"below the first row", -1.0, -1e6, -9.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The family jumps at b = 0: it is 0 from there upwards and already −0.8 just below.
    EXPECT_EQ(level_curve_2d(c.a, c.b), c.want);
  }
  // On a row's position the family is that row's curve; positions outside the rows clamp.
  const double b = -20.0;
  // b is an offset from the row's first breakpoint, so the row curve is read at that breakpoint
  // plus b.
  EXPECT_DOUBLE_EQ(level_curve_2d(0.9, b), row_curve(breakpoints(CURVE_ROWS[14]), CURVE_ROWS[14][1] + b));
  EXPECT_DOUBLE_EQ(level_curve_2d(1.5, b), row_curve(breakpoints(CURVE_ROWS[23]), CURVE_ROWS[23][1] + b));
  EXPECT_DOUBLE_EQ(level_curve_2d(0.0, b), row_curve(breakpoints(CURVE_ROWS[0]), CURVE_ROWS[0][1] + b));
}

TEST(LevelCurves, SweepsStayFiniteAndInRange) {
  // a runs from −0.1 to 1.1 and b from −60 to 0, so positions beyond both end rows are covered.
  // ASSERT stops at the first bad point instead of reporting up to 121 · 201 = 24321 of them.
  for (int i = 0; i <= 120; ++i) {
    const double a = -0.1 + i * 0.01;
    for (int j = 0; j <= 200; ++j) {
      const double b = -60.0 + j * 0.3;
      const double v = level_curve_2d(a, b);
      ASSERT_TRUE(std::isfinite(v)) << a << " " << b;
      ASSERT_GE(v, -9.5);
      ASSERT_LE(v, 0.0);
    }
  }
  for (int i = 0; i <= 400; ++i) {
    const double x = -60.0 + i * 0.15;
    ASSERT_TRUE(std::isfinite(fixed_curve(x))) << x;
    ASSERT_TRUE(std::isfinite(position_for_level(x)));
  }
}

TEST(LevelCurves, FixedCurve) {
  EXPECT_EQ(fixed_curve(0.0), 0.0);
  EXPECT_EQ(fixed_curve(3.0), 0.0);
  // The left limit at the equal inputs' end is −1.2, the next segment's start.
  EXPECT_NEAR(fixed_curve(-0.005), -1.25, 1e-9);
  // The table is read at x + 17.3, here 9.37. Further down, −50 reads it at −32.7, where the curve
  // runs on below −10 without a clamp.
  EXPECT_NEAR(fixed_curve(-17.3 + 9.37), -2.0, 1e-12);
  EXPECT_LT(fixed_curve(-50.0), -10.0);
}

TEST(CurveSettings, StoredNamesAndPositions) {
  const auto s = default_pot_settings();
  ASSERT_EQ(s.size(), 5u);
  const double want[] = {0.455, 0.98, 0.55, 0.46, 0.44397};
  std::set<std::string> names;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Order matters: entry i must carry the stored name i. The set then shows that no name occurs
    // twice.
    EXPECT_EQ(s[i].first, skryte::M0_SETTINGS()[i]);
    EXPECT_EQ(s[i].second, want[i]);
    names.insert(s[i].first);
  }
  EXPECT_EQ(names.size(), 5u);
  const auto [p, q] = probe_name_pair();
  EXPECT_FALSE(p.empty());
  EXPECT_NE(p, q);
}

}  // namespace
}  // namespace solver
