// Board options, control setters and band-capacitor prewarping of the 29-band board.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "solver/generated/m11_stored.h"
#include "solver/src/m11/band_data.h"
#include "solver/src/m11/board_options.h"

namespace solver {
namespace {

namespace st = skryte;

// The values follow 0.0035 + 0.993 * x with x first held to 0..1, so the wiper stops 0.0035 short
// of either end. For x = 0.5 that is 0.4965 + 0.0035, which is why a centred fader reads exactly
// 0.5.
TEST(M11Options, FaderSetterMapsOntoTheWiperTravel) {
  struct Case {
    const char* name;
    double x;
    double expected;
  };
  const Case cases[] = {
      {"fully down", 0.0, 0.0035},
      {"fully up", 1.0, 0.993 + 0.0035},  // the f64 sum, 0.9964999999999999
      {"centre", 0.5, 0.5},
      {"below the range acts as 0", -3.0, 0.0035},
      {"above the range acts as 1", 7.0, 0.9964999999999999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelOptions o = m11_options();
    set_band_slider(o, 7, c.x);
    EXPECT_EQ(o.pots.at(st::M11_FADERS()[7]), c.expected);
    // Only band 7 moved; its neighbours stay centred.
    EXPECT_EQ(o.pots.at(st::M11_FADERS()[6]), 0.5);
    EXPECT_EQ(o.pots.at(st::M11_FADERS()[8]), 0.5);
  }
}

TEST(M11Options, GainsMapOntoFaderPositions) {
  struct Case {
    float gain;
    double position;
  };
  // The position is (gain + 12) / 24 held to 0..1: 3 dB gives 15 / 24 = 0.625, while -30 dB and 18
  // dB are out of range and end at 0 and 1.
  const Case cases[] = {{-12.0f, 0.0}, {0.0f, 0.5},   {12.0f, 1.0}, {-6.0f, 0.25},
                        {3.0f, 0.625}, {-30.0f, 0.0}, {18.0f, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gain);
    EXPECT_DOUBLE_EQ(band_fader_position(static_cast<double>(c.gain)), c.position);
  }
}

// Chains the two steps a gain goes through, dB to position and position to wiper value: +12 dB
// becomes 1.0, then 0.9964999999999999. Band 28 is the last valid index.
TEST(M11Options, BandGainsMapToFaderEnds) {
  const struct {
    const char* name;
    double gain_db;
    double pot;
  } cases[] = {{"+12 dB", 12.0, 0.9964999999999999}, {"-12 dB", -12.0, 0.0035}, {"0 dB", 0.0, 0.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelOptions o = m11_options();
    set_band_slider(o, 28, band_fader_position(c.gain_db));
    EXPECT_EQ(o.pots.at(st::M11_FADERS()[28]), c.pot);
  }
}

// Same shape as the fader mapping with a smaller end offset, 35 / 47000 = 0.00074468. For x =
// 0.4486 the sum is 0.00074468 + 0.4486 * 0.99851064 = 0.44867655, the level the board record
// starts with.
TEST(M11Options, LevelSetterMapsOntoThe47kTrack) {
  const struct {
    const char* name;
    double x;
    double expected;
  } cases[] = {
      {"bottom", 0.0, 0.0007446808510638298},
      {"top", 1.0, 0.9992553191489362},
      {"default 1 - 0.5514", 0.4486, 0.44867655319148936},
      {"clamped below", -1.0, 0.0007446808510638298},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelOptions o = m11_options();
    set_level_pot(o, c.x);
    EXPECT_EQ(o.pots.at(st::M11_LEVEL_POT()), c.expected);
  }
}

// A second call for the same control must overwrite the first. Writing 1.0 and then 0.0 tells that
// apart from an insert that keeps the existing entry, and the unchanged pot count rules out a
// stray key.
TEST(M11Options, SettersReplaceTheirEntry) {
  ModelOptions o = m11_options();
  const std::size_t pots = o.pots.size();
  set_level_pot(o, 1.0);
  set_level_pot(o, 0.0);
  set_band_slider(o, 0, 1.0);
  set_band_slider(o, 0, 0.0);
  set_eq_switch(o, 0);
  EXPECT_EQ(o.pots.size(), pots);
  EXPECT_EQ(o.pots.at(st::M11_LEVEL_POT()), 0.0007446808510638298);
  EXPECT_EQ(o.pots.at(st::M11_FADERS()[0]), 0.0035);
  ASSERT_EQ(o.switches.size(), 1u);
  EXPECT_EQ(o.switches.at(st::M11_EQ_SWITCH()), 0);
  set_eq_switch(o, 7);  // written unchanged
  EXPECT_EQ(o.switches.at(st::M11_EQ_SWITCH()), 7);
}

// Bands run from 0 to 28, so 29 is the first index refused. A position out of range is clamped,
// but a wrong band aborts the process.
TEST(M11OptionsDeath, BandNumberBeyondTheBoardIsFatal) {
  ModelOptions o = m11_options();
  EXPECT_DEATH(set_band_slider(o, 29, 0.5), "band out of range");
}

TEST(M11Options, BoardRecord) {
  const ModelOptions o = m11_options();
  EXPECT_EQ(o.input1, st::M11_INPUT1());
  EXPECT_EQ(o.input2, st::M11_INPUT2());
  ASSERT_EQ(o.supplies.size(), 2u);
  EXPECT_EQ(o.supplies[0].net, st::M11_RAIL_POS());
  EXPECT_EQ(o.supplies[0].volts, 15.0);
  EXPECT_EQ(o.supplies[1].net, st::M11_RAIL_NEG());
  EXPECT_EQ(o.supplies[1].volts, -15.0);
  EXPECT_EQ(o.opamp_gain, 200000.0);
  EXPECT_TRUE(o.opamp_macros);
  EXPECT_EQ(o.opamp_gbw, 2.5e6);
  EXPECT_EQ(o.opamp_slew, 1.3e7);
  EXPECT_EQ(o.opamp_offset, 0.005);
  EXPECT_EQ(o.opamp_vdb, 0.005);
  // This and the slew rate above set the board apart from the base record, which has 0.5 and
  // 1.6e7; the twin board keeps those base values.
  EXPECT_EQ(o.opamp_kdb, 0.0);
  EXPECT_EQ(o.diode_rs, 0.66);
  EXPECT_EQ(o.seed, 0u);
  EXPECT_TRUE(o.sw_topology);
  // Kept from the base record.
  EXPECT_EQ(o.input_r, 100.0);
  EXPECT_EQ(o.macro_supply, 12.0);
  EXPECT_TRUE(o.supplies_on);
  EXPECT_FALSE(o.tolerances_on);
  EXPECT_FALSE(o.noise_on);
  EXPECT_TRUE(o.shorted_caps.empty());
  EXPECT_TRUE(o.capacitances.empty());
  // 29 faders, 58 trimmers, the level pot and the further pot; nothing of the base record.
  EXPECT_EQ(o.pots.size(), 29u * 3u + 2u);
  // Faders and both trimmer lists share the band index, with row 0 of BAND_TRIMS for A and row 1
  // for B. Reordering one of them alone would give a band another band's trim.
  for (std::size_t k = 0; k < kBandCount; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(o.pots.at(st::M11_FADERS()[k]), 0.5);
    EXPECT_EQ(o.pots.at(st::M11_TRIMS_A()[k]), BAND_TRIMS[0][k]);
    EXPECT_EQ(o.pots.at(st::M11_TRIMS_B()[k]), BAND_TRIMS[1][k]);
  }
  EXPECT_EQ(o.pots.at(st::M11_LEVEL_POT()), 0.44867655319148936);
  EXPECT_EQ(o.pots.at(st::M11_FURTHER_POT()), 0.5);
  ASSERT_EQ(o.switches.size(), 1u);
  EXPECT_EQ(o.switches.at(st::M11_EQ_SWITCH()), 1);
  EXPECT_EQ(o.unlimited_opamps, st::M11_UNLIMITED_OPAMPS());
}

TEST(M11Options, TwoRecordsAreEqualAndIndependent) {
  ModelOptions a = m11_options();
  const ModelOptions b = m11_options();
  EXPECT_EQ(a.pots, b.pots);
  EXPECT_EQ(a.switches, b.switches);
  set_band_slider(a, 3, 1.0);
  set_eq_switch(a, 0);
  EXPECT_EQ(b.pots.at(st::M11_FADERS()[3]), 0.5);
  EXPECT_EQ(b.switches.at(st::M11_EQ_SWITCH()), 1);
}

TEST(M11Prewarp, FactorsAtTheEdgeRates) {
  struct Case {
    const char* name;
    double fs;
    std::size_t cap;
    double factor;
    double tol;
  };
  const Case cases[] = {
      {"31.5 Hz at 48 kHz", 48000.0, 0, 0.9999985831716229, 0.0},
      {"20 kHz at 48 kHz", 48000.0, 70, 0.350744672698722, 0.0},
      {"20 kHz at 48 kHz, second cap", 48000.0, 71, 0.350744672698722, 0.0},
      {"20 kHz at 44.1 kHz", 44100.0, 70, 0.2096, 5e-5},
      {"20 kHz at 96 kHz", 96000.0, 70, 0.8530, 5e-5},
      {"20 kHz at 40 kHz keeps nominal (w >= 1.5)", 40000.0, 70, 1.0, 0.0},
      {"a rate that is not a number keeps nominal", std::nan(""), 10, 1.0, 0.0},
      {"rate 0 keeps nominal", 0.0, 10, 1.0, 0.0},
      // w = 0 would read 0/0; the limit of w / tan(w) there is 1.
      {"an unbounded rate keeps nominal", INFINITY, 10, 1.0, 0.0},
      {"a negative rate keeps nominal", -48000.0, 70, 1.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelOptions o = m11_options();
    prewarp_band_caps(o, c.fs);
    // at() throws on a missing entry, so a capacitor that keeps its nominal value must still be
    // written to the map, with factor 1.
    const double got = o.capacitances.at(st::M11_BAND_CAPS()[c.cap]);
    if (c.tol == 0.0) {
      EXPECT_EQ(got, c.factor * BAND_CAPS[c.cap]);
    } else {
      EXPECT_NEAR(got / BAND_CAPS[c.cap], c.factor, c.tol);
    }
  }
}

TEST(M11Prewarp, WritesAll72CapsWithOneFactorPerBand) {
  ModelOptions o = m11_options();
  prewarp_band_caps(o, 96000.0);
  ASSERT_EQ(o.capacitances.size(), kBandCapCount);
  for (std::size_t i = 0; i < kBandCapCount; ++i) {
    SCOPED_TRACE(i);
    const double f = BAND_CENTRES[BAND_CAP_BANDS[i]];
    const double w = f * 3.141592653589793 / 96000.0;
    // Closed form: the factor maps the trapezoidal rule's warped frequency back onto f.
    EXPECT_NEAR(o.capacitances.at(st::M11_BAND_CAPS()[i]) / BAND_CAPS[i], w / std::tan(w), 1e-15);
  }
  // Applied twice, the entries are replaced, not scaled again.
  prewarp_band_caps(o, 96000.0);
  // Scaling the stored value again would leave 0.853 * 0.853 = 0.728 of the nominal 1.5 nF instead
  // of 0.853.
  EXPECT_EQ(o.capacitances.at(st::M11_BAND_CAPS()[71]), prewarp_factor(20000.0, 96000.0) * 1.5e-09);
}

TEST(M11BandData, TablesAreConsistent) {
  std::set<std::uint8_t> bands;
  for (std::size_t i = 0; i < kBandCapCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(BAND_CAPS[i], 0.0);
    if (i > 0) {
      // Neighbours may be equal because a band can own several capacitors; the index must not
      // fall, which keeps a band's entries together.
      EXPECT_GE(BAND_CAP_BANDS[i], BAND_CAP_BANDS[i - 1]);
    }
    bands.insert(BAND_CAP_BANDS[i]);
  }
  EXPECT_EQ(bands.size(), kBandCount);  // every band has capacitors
  // The slack of 0.04 octave, about 2.8 %, is for rounded centres: 28 exact steps up from 31.5 Hz
  // would end near 20320 Hz, not 20000 Hz.
  for (std::size_t k = 1; k < kBandCount; ++k) {
    // Third-octave steps: each centre about 2^(1/3) above the previous one.
    EXPECT_NEAR(std::log2(BAND_CENTRES[k] / BAND_CENTRES[k - 1]), 1.0 / 3.0, 0.04) << k;
  }
}

}  // namespace
}  // namespace solver
