// Options, control setters, band data and prewarping of the ten-band twin board, and the
// low-gain record built on its lists.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "periphery_fixtures.h"
#include "solver/generated/m11_stored.h"
#include "solver/generated/m12_stored.h"
#include "solver/src/lib/board_option_records.h"
#include "solver/src/m11/board_options.h"
#include "solver/src/m12/m12_band_data.h"
#include "solver/src/m12/m12_options.h"
#include "solver/src/value/value.h"

namespace solver {
namespace {

namespace st = skryte;

TEST(M12Options, BoardRecordKeepsTheBaseOpampConstants) {
  const ModelOptions o = m12_options();
  const ModelOptions base = ModelOptions::base();
  EXPECT_EQ(o.opamp_gbw, 2.5e6);
  EXPECT_EQ(o.opamp_slew, 1.6e7);
  EXPECT_EQ(o.opamp_offset, 0.005);
  EXPECT_EQ(o.opamp_vdb, 0.005);
  EXPECT_EQ(o.opamp_kdb, 0.5);
  // The literals above pin the numbers, while these two lines tie them to the live base record, so
  // a change made in one place alone shows up.
  EXPECT_EQ(o.opamp_slew, base.opamp_slew);
  EXPECT_EQ(o.opamp_kdb, base.opamp_kdb);
  // As the 29-band board otherwise.
  const ModelOptions m11 = m11_options();
  EXPECT_EQ(o.input1, m11.input1);
  EXPECT_EQ(o.input2, m11.input2);
  ASSERT_EQ(o.supplies.size(), 2u);
  EXPECT_EQ(o.supplies[0].net, st::M11_RAIL_POS());
  EXPECT_EQ(o.supplies[0].volts, 15.0);
  EXPECT_EQ(o.supplies[1].net, st::M11_RAIL_NEG());
  EXPECT_EQ(o.supplies[1].volts, -15.0);
  EXPECT_EQ(o.opamp_gain, 200000.0);
  EXPECT_TRUE(o.opamp_macros);
  EXPECT_EQ(o.diode_rs, 0.66);
  EXPECT_EQ(o.seed, 0u);
  EXPECT_TRUE(o.sw_topology);
  EXPECT_EQ(o.input_r, 100.0);
  EXPECT_TRUE(o.shorted_caps.empty());
  EXPECT_TRUE(o.capacitances.empty());
  // Ten faders centred and the level pot: no trimmers, no further pot.
  ASSERT_EQ(o.pots.size(), st::M12_FADERS().size() + 1);
  for (const std::string& f : st::M12_FADERS()) EXPECT_EQ(o.pots.at(f), 0.5) << f;
  ModelOptions level = o;
  // The default must equal what the setter writes for 0.5128: 0.00074468 + 0.5128 * 0.99851064 =
  // 0.51278094. The setter works on a copy, so o still holds the default.
  m12_set_level_pot(level, 0.5128);
  EXPECT_EQ(o.pots.at(st::M12_LEVEL_POT()), 0.5127809361702128);
  EXPECT_EQ(level.pots.at(st::M12_LEVEL_POT()), 0.5127809361702128);
  ASSERT_EQ(o.switches.size(), 1u);
  EXPECT_EQ(o.switches.at(st::M11_EQ_SWITCH()), 1);
  EXPECT_EQ(o.unlimited_opamps, st::M12_UNLIMITED_OPAMPS());
}

// Faders and level pot share one mapping here, stopping 35 / 47000 from either end, unlike the
// 29-band board, whose faders stop at 0.0035 and 0.9965. The ends are tested because the centre
// can't tell the two apart: both mappings give 0.5 there.
TEST(M12Options, BothPotSettersUseThe47kTrack) {
  const struct {
    const char* name;
    double x;
    double expected;
  } cases[] = {
      {"fully down", 0.0, 0.0007446808510638298},
      {"fully up (not the 10 kΩ faders' 0.9965)", 1.0, 0.9992553191489362},
      {"below the range acts as 0", -3.0, 0.0007446808510638298},
      {"above the range acts as 1", 7.0, 0.9992553191489362},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelOptions o = m12_options();
    m12_set_band_slider(o, 9, c.x);
    m12_set_level_pot(o, c.x);
    EXPECT_EQ(o.pots.at(st::M12_FADERS()[9]), c.expected);
    EXPECT_EQ(o.pots.at(st::M12_LEVEL_POT()), c.expected);
    EXPECT_EQ(o.pots.at(st::M12_FADERS()[8]), 0.5);  // only band 9 moved
    EXPECT_EQ(o.pots.size(), st::M12_FADERS().size() + 1);
  }
}

TEST(M12Options, EqSwitchIsThe29BandBoardsRef) {
  ModelOptions o = m12_options();
  m12_set_eq_switch(o, 0);
  // A write under another reference would leave two entries, so the count shows that the setter
  // replaced the board's own switch.
  ASSERT_EQ(o.switches.size(), 1u);
  EXPECT_EQ(o.switches.at(st::M11_EQ_SWITCH()), 0);
  m12_set_eq_switch(o, 7);  // written unchanged
  EXPECT_EQ(o.switches.at(st::M11_EQ_SWITCH()), 7);
}

TEST(M12OptionsDeath, BandBeyondTheFaderListIsFatal) {
  ModelOptions o = m12_options();
  // The last valid index is size() - 1, so size() is the smallest band that must abort; a bounds
  // check off by one would let it through.
  EXPECT_DEATH(m12_set_band_slider(o, st::M12_FADERS().size(), 0.5), "band out of range");
}

// At 48 kHz the 16 kHz band has w = pi / 3 = 1.047 and tan(w) = 1.732, so the factor is 0.6046. At
// a rate of 30 kHz, w = 1.676 is past the limit and the factor is 1. The negative rate gives w =
// -1.047, where w / tan(w) would again be 0.6046, so the sign test alone keeps it nominal.
TEST(M12Prewarp, FactorsAtTheBandCentres) {
  struct Case {
    const char* name;
    double fs;
    std::size_t cap;
    double factor;
  };
  const Case cases[] = {
      {"16 kHz at 48 kHz", 48000.0, 25, 0.6045997880780727},
      {"16 kHz at 48 kHz, second cap", 48000.0, 26, 0.6045997880780727},
      {"31.5 Hz at 48 kHz", 48000.0, 0, prewarp_factor(31.5, 48000.0)},
      {"16 kHz at 30 kHz keeps nominal (w >= 1.5)", 30000.0, 25, 1.0},
      {"a negative rate keeps nominal (w > 0)", -48000.0, 25, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelOptions o = m12_options();
    m12_prewarp_band_caps(o, c.fs);
    // The full count is expected at all rates, including those where a band keeps its nominal
    // value.
    ASSERT_EQ(o.capacitances.size(), kM12BandCapCount);
    EXPECT_EQ(o.capacitances.at(st::M12_BAND_CAPS()[c.cap]), c.factor * M12_BAND_CAPS[c.cap]);
  }
}

TEST(M12BandData, TablesMatchTheBoardNetlist) {
  const Circuit& c = periphery::twin_board();
  std::set<std::uint8_t> bands;
  for (std::size_t i = 0; i < kM12BandCapCount; ++i) {
    SCOPED_TRACE(i);
    const std::string& ref = st::M12_BAND_CAPS()[i];
    std::string value;
    for (const NetlistComponent& k : c.netlist.components) {
      if (k.ref == ref) value = k.value;
    }
    // A value that can't be parsed counts as 0.0 and so misses by the whole capacitance. The
    // relative tolerance of 1e-12 leaves room for rounding between the parsed text and the table.
    EXPECT_NEAR(parse_capacitance(value).value_or(0.0), M12_BAND_CAPS[i], M12_BAND_CAPS[i] * 1e-12);
    if (i > 0) {
      EXPECT_GE(M12_BAND_CAP_BANDS[i], M12_BAND_CAP_BANDS[i - 1]);
    }
    bands.insert(M12_BAND_CAP_BANDS[i]);
  }
  EXPECT_EQ(bands.size(), kM12BandCount);
  EXPECT_EQ(M12_BAND_CENTRES[0], 31.5);
  EXPECT_EQ(M12_BAND_CENTRES[9], 16000.0);
  // Nine exact octaves above 31.5 Hz would be 16128 Hz, so the rounded centres need some slack,
  // here 0.02 octave per step.
  for (std::size_t k = 1; k < kM12BandCount; ++k) {
    EXPECT_NEAR(std::log2(M12_BAND_CENTRES[k] / M12_BAND_CENTRES[k - 1]), 1.0, 0.02) << k;  // octaves
  }
}

TEST(M12Options, LowGainBoardRecord) {
  const ModelOptions o = low_gain_board_options();
  const ModelOptions base = low_gain_options();
  EXPECT_EQ(o.opamp_gain, 45000.0);
  EXPECT_EQ(o.pots, base.pots);  // the curve module's pot settings stay
  ASSERT_EQ(o.supplies.size(), 2u);
  EXPECT_EQ(o.supplies[0].net, st::M11_RAIL_POS());
  EXPECT_EQ(o.supplies[0].volts, 15.0);
  EXPECT_EQ(o.supplies[1].net, st::M11_RAIL_NEG());
  EXPECT_EQ(o.supplies[1].volts, -15.0);
  std::vector<std::string> excluded = st::M12_LOW_GAIN_EXCLUDED_A();
  // begin() and end() come from separate calls, so the accessor has to return a reference to one
  // stored list. A goes before B because the comparison includes the order.
  excluded.insert(excluded.end(), st::M12_LOW_GAIN_EXCLUDED_B().begin(), st::M12_LOW_GAIN_EXCLUDED_B().end());
  EXPECT_EQ(o.excluded, excluded);
  EXPECT_EQ(o.aux_inputs, std::vector<std::string>{st::M12_LOW_GAIN_AUX()});
  EXPECT_EQ(o.linearized, st::M12_LOW_GAIN_LINEARIZED());
}

}  // namespace
}  // namespace solver
