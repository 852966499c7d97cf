// The switched equalizer: its option record, the switch keys of its settings and the
// capacitors that follow the section frequencies.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "solver/generated/names_stored.h"
#include "solver/src/lib/switched_eq.h"
#include "solver/src/m5/tolerances_m5.h"

namespace solver {
namespace {

namespace st = skryte;

// The key of the selected position among "{key}{i}" for i = 1..count, or 0 when none or two.
std::size_t selected(const ModelOptions& o, const std::string& key, std::size_t count) {
  std::size_t found = 0;
  for (std::size_t i = 1; i <= count; ++i) {
    // A key that was not written makes at() throw, so a missing position fails the test instead of
    // counting as 0.
    const std::uint8_t v = o.switches.at(key + std::to_string(i));
    EXPECT_TRUE(v == 0 || v == 1) << key << i;
    // A second 1 turns the result into 99, and it stays there. That lies beyond the counts used
    // here (5, 6 and 11), so a double selection cannot pass for a valid position.
    if (v == 1) found = found == 0 ? i : 99;
  }
  return found;
}

// The initialiser is positional: three plain switches, then the low, mid and high positions, the
// three steps and the fourth section's position. Reordering the struct's fields would silently
// change what the tests set.
SwitchedEqSettings settings() { return SwitchedEqSettings{1, 0, 1, 3, 3, 3, {6, 6, 6}, 1}; }

TEST(SwitchedEq, CapacitorListsInRowOrder) {
  const struct {
    const char* name;
    const CapList& list;
    std::size_t size;
    double first, last;
  } cases[] = {{"low", SWITCHED_EQ_LOW_CAPS(), 11, 1e-6, 1.5e-8},
               {"mid", SWITCHED_EQ_MID_CAPS(), 12, 4.7e-8, 1.5e-7},
               {"high", SWITCHED_EQ_HIGH_CAPS(), 11, 2.2e-8, 4.7e-8},
               {"fourth", SWITCHED_EQ_FOURTH_CAPS(), 5, 4.7e-10, 1e-9}};
  std::set<std::string> names;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.list.size(), c.size);
    EXPECT_EQ(c.list.front().second, c.first);
    EXPECT_EQ(c.list.back().second, c.last);
    for (const auto& [name, value] : c.list) names.insert(name);
  }
  // 11 + 12 + 11 + 5 = 39, so no capacitor name occurs twice, within a list or across lists. A
  // shared name would let one section overwrite another's value in the capacitances map.
  EXPECT_EQ(names.size(), 39u);
  // Both calls return the same object, so references to the list can be kept.
  EXPECT_EQ(&SWITCHED_EQ_MID_CAPS(), &SWITCHED_EQ_MID_CAPS());
  EXPECT_EQ(SWITCHED_EQ_FREQUENCIES[5], 63.0);  // low, position 1
}

TEST(SwitchedEq, DefaultRecord) {
  const ModelOptions o = switched_eq_options();
  EXPECT_EQ(o.input1, st::SEQ_INPUT1());
  EXPECT_EQ(o.input2, st::SEQ_INPUT2());
  EXPECT_TRUE(o.supplies.empty());
  EXPECT_TRUE(o.supplies_on);
  EXPECT_TRUE(o.pots.empty());
  EXPECT_TRUE(o.shorted_caps.empty());
  EXPECT_EQ(o.opamp_gain, 200000.0);
  EXPECT_TRUE(o.opamp_macros);
  EXPECT_EQ(o.seed, 0u);
  EXPECT_EQ(o.unlimited_opamps, st::SEQ_UNLIMITED_OPAMPS());
  ASSERT_TRUE(o.tolerance_table.has_value());
  EXPECT_EQ(o.tolerance_table->size(), TOLERANCES_M5().size());
  EXPECT_TRUE(o.sw_topology);
  EXPECT_TRUE(o.capacitances.empty());  // no sample rate
  // Every key is distinct: 3 + 1 + 1 plain switches, two decks of 5 + 6 + 5 section
  // positions, 3 × 11 steps and two decks of 5 fourth-section positions.
  EXPECT_EQ(o.switches.size(), 5u + 2 * (5 + 6 + 5) + 33 + 10);
  EXPECT_EQ(selected(o, st::SEQ_PREFIX_MID() + "A_", 6), 3u);
  EXPECT_EQ(selected(o, st::SEQ_STEP_SWITCHES()[2] + "_", 11), 6u);
  EXPECT_EQ(selected(o, st::SEQ_FOURTH_R2(), 5), 1u);
}

TEST(SwitchedEq, PositionsAreClamped) {
  const struct {
    const char* name;
    SwitchedEqSettings s;
    std::string key;
    std::size_t count, want;
  } cases[] = {
      {"low 0 is position 1", {0, 0, 0, 0, 1, 1, {1, 1, 1}, 1}, st::SEQ_PREFIX_LOW() + "B_", 5, 1},
      {"mid 7 is position 6", {0, 0, 0, 1, 7, 1, {1, 1, 1}, 1}, st::SEQ_PREFIX_MID() + "A_", 6, 6},
      {"high 200 is position 5", {0, 0, 0, 1, 1, 200, {1, 1, 1}, 1}, st::SEQ_PREFIX_HIGH() + "A_", 5, 5},
      {"step 200 is position 11", {0, 0, 0, 1, 1, 1, {200, 1, 1}, 1}, st::SEQ_STEP_SWITCHES()[0] + "_", 11, 11},
      {"step 0 is position 1", {0, 0, 0, 1, 1, 1, {1, 1, 0}, 1}, st::SEQ_STEP_SWITCHES()[2] + "_", 11, 1},
      {"fourth 9 is position 5", {0, 0, 0, 1, 1, 1, {1, 1, 1}, 9}, st::SEQ_FOURTH_R1(), 5, 5},
  };
  // An out-of-range position goes to the nearest end instead of wrapping or selecting nothing:
  // step 200 becomes 11 and step 0 becomes 1. Each case starts from fresh options, so keys left by
  // an earlier case cannot satisfy it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelOptions o;
    apply_switched_eq_settings(o, c.s, std::nullopt);
    EXPECT_EQ(selected(o, c.key, c.count), c.want);
  }
}

TEST(SwitchedEq, PlainSwitchesAreCopiedUnchanged) {
  ModelOptions o;
  // Three different values, none of them 0 or 1, show both that no clamping takes place and that
  // each field reaches its own keys. The first one goes to every name in SEQ_SWITCHES_ALL.
  apply_switched_eq_settings(o, {7, 2, 255, 1, 1, 1, {1, 1, 1}, 1}, std::nullopt);
  for (const std::string& name : st::SEQ_SWITCHES_ALL()) EXPECT_EQ(o.switches.at(name), 7);
  EXPECT_EQ(o.switches.at(st::SEQ_SWITCH_4()), 2);
  EXPECT_EQ(o.switches.at(st::SEQ_SWITCH_5()), 255);
}

TEST(SwitchedEq, CapacitorsFollowTheSectionFrequencies) {
  ModelOptions o;
  SwitchedEqSettings s = settings();
  s.mid = 6;     // 4000 Hz: w = 0.26180 at 48 kHz, k = 0.97705
  s.fourth = 1;  // 44.8 kHz
  apply_switched_eq_settings(o, s, 48000.0);
  const auto& mid = SWITCHED_EQ_MID_CAPS()[0];
  EXPECT_EQ(mid.second, 4.7e-8);
  // The factor is w / tan(w) with w = pi * f / fs, and 4.7e-8 * 0.97705 = 4.5921e-8. The tolerance
  // covers the rounding of that literal.
  EXPECT_NEAR(o.capacitances.at(mid.first), 4.5921e-8, 5e-13);
  const double w = 3.141592653589793 * 250.0 / 48000.0;  // low position 3
  // Exact equality holds only if the quotient is formed first and then multiplied by the nominal
  // value, so regrouping the product in the library may break this line in the last bit. Here w =
  // 0.01636 and the factor is about 0.99991.
  EXPECT_EQ(o.capacitances.at(SWITCHED_EQ_LOW_CAPS()[0].first), 1e-6 * (w / std::tan(w)));
  // The fourth section's capacitors are counted too. At 48 kHz its w is 2.932, over the 1.4 limit,
  // and its entries are still written.
  EXPECT_EQ(o.capacitances.size(), 39u);
  // Low position 1 is 63 Hz.
  ModelOptions low;
  s.low = 1;
  apply_switched_eq_settings(low, s, 48000.0);
  const double w63 = 3.141592653589793 * 63.0 / 48000.0;
  EXPECT_EQ(low.capacitances.at(SWITCHED_EQ_LOW_CAPS()[2].first), 3.3e-7 * (w63 / std::tan(w63)));
  // At 96 kHz the fourth section's 44.8 kHz gives w = 1.4661 >= 1.4: nominal values.
  ModelOptions p;
  apply_switched_eq_settings(p, s, 96000.0);
  // The limit of 1.4 stays below pi/2 = 1.5708, where the tangent has its pole and beyond which it
  // turns negative. At w = 1.4661 the formula would already shrink the capacitors to about 0.154
  // of their nominal value.
  for (const auto& [name, nominal] : SWITCHED_EQ_FOURTH_CAPS()) EXPECT_EQ(p.capacitances.at(name), nominal);
}

TEST(SwitchedEq, OnlyAPositiveRateTouchesCapacitances) {
  // A negative rate gives w < 0, which passes w < 1.4; near −π/2 the factor turns negative.
  for (double fs : {-48000.0, -2000.0, 0.0, std::numeric_limits<double>::quiet_NaN(), HUGE_VAL}) {
    SCOPED_TRACE(fs);
    ModelOptions o;
    apply_switched_eq_settings(o, settings(), fs);
    // Besides the negative rates, zero would divide by zero, NaN would spread into each value, and
    // an infinite rate gives w = 0 and thus 0 / 0.
    EXPECT_TRUE(o.capacitances.empty());
    // An unusable rate skips only the capacitors; the switch keys are still written.
    EXPECT_FALSE(o.switches.empty());
  }
}

}  // namespace
}  // namespace solver
