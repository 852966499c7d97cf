// Option builders of the V90 board: its records, the V90_JFET_BVP override, the scattered
// units, the 1/f levels from the DC operating point and the aux-input switch.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "scoped_env.h"
#include "solver/generated/names_stored.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/dc_analysis.h"
#include "solver/src/lib/model_lookups.h"
#include "solver/src/lib/netlist.h"
#include "solver/src/lib/v90_options.h"
#include "solver/src/m3/tolerance.h"

namespace solver {
namespace {

namespace st = skryte;

// Comparing the sizes before the lookups closes the check in both directions: a missing pot or
// switch fails, and so does an extra one that the loop by name would not notice.
TEST(V90Options, BaseRecord) {
  const ModelOptions o = v90_base_options();
  ASSERT_EQ(o.pots.size(), st::V90_BASE_POTS().size());
  for (const std::string& p : st::V90_BASE_POTS()) EXPECT_EQ(o.pots.at(p), 0.5) << p;
  ASSERT_EQ(o.switches.size(), 1u);
  EXPECT_EQ(o.switches.at(st::V90_BASE_SWITCH()), 1);
  EXPECT_EQ(o.opamp_gain, 200000.0);
  EXPECT_EQ(o.shorted_caps, st::V90_SHORTED_CAPS());
  EXPECT_EQ(o.input1, st::V90_INPUT1());
  EXPECT_EQ(o.input2, st::V90_INPUT2());
  ASSERT_EQ(o.supplies.size(), 2u);
  EXPECT_EQ(o.supplies[0].net, st::V90_RAIL_POS());
  EXPECT_EQ(o.supplies[0].volts, 15.0);
  EXPECT_EQ(o.supplies[1].net, st::V90_RAIL_NEG());
  EXPECT_EQ(o.supplies[1].volts, -15.0);
  EXPECT_EQ(o.jfet_a_beta, 0.002);
  EXPECT_EQ(o.jfet_a_vp, -2.0);
  EXPECT_EQ(o.jfet_a_lambda, 0.02);
}

// The variable is unset for this test because v90_options(true) reads it; a value left in the
// shell would change beta and vp and fail the first two checks.
TEST(V90Options, BoardRecordWithItsTrims) {
  mna_test::ScopedEnv env("V90_JFET_BVP", std::nullopt);
  const ModelOptions o = v90_options(true);
  EXPECT_EQ(o.jfet_a_beta, 8.93e-4);
  EXPECT_EQ(o.jfet_a_vp, -2.8);
  EXPECT_EQ(o.jfet_a_lambda, 0.02);
  EXPECT_EQ(o.jfet_a_n, 3.2);
  EXPECT_EQ(o.diode_rs, 0.66);
  const double trims[] = {0.0004, 0.002, 0.0014, 0.9998, 0.649, 0.5, 0.3991, 0.2443, 0.02};
  ASSERT_EQ(st::V90_TRIM_POTS().size(), 9u);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(o.pots.at(st::V90_TRIM_POTS()[i]), trims[i]) << i;
  // The sum holds only while the nine trims have names of their own: a trim that shared a name
  // with a base pot would overwrite its 0.5 and leave the map one entry short.
  EXPECT_EQ(o.pots.size(), st::V90_BASE_POTS().size() + 9);
  EXPECT_EQ(o.excluded, st::V90_EXCLUDED());
}

TEST(V90Options, JfetOverrideFromTheEnvironment) {
  struct Case {
    const char* name;
    // Optional, so that a variable set to an empty string and one that is not set at all are
    // separate cases.
    std::optional<std::string> value;
    double beta;
    double vp;
  };
  // The board's own values. They stay or go as a pair: a rejected text leaves both in force, never
  // just one.
  const double beta = 8.93e-4;
  const double vp = -2.8;
  // The text is split at commas, pieces that do not read as finite numbers are dropped, and the
  // override counts only if exactly two numbers remain. The first is beta in thousandths, the
  // second is vp as it stands. So "0.9,x,-2.5" leaves 0.9 and -2.5 and gives beta 9e-4, while "
  // 0.9,-2.5" loses its first piece to the leading space, leaves one number and changes nothing.
  const Case cases[] = {
      {"two numbers", "0.9,-2.5", 0.9 * 0.001, -2.5},
      {"one number", "0.9", beta, vp},
      {"three numbers", "1,2,3", beta, vp},
      {"a piece that is no number is skipped", "0.9,x,-2.5", 0.9 * 0.001, -2.5},
      {"a plus sign reads", "+0.9,-2.5", 0.9 * 0.001, -2.5},
      {"pieces are not trimmed", " 0.9,-2.5", beta, vp},
      {"NaN is not a number", "nan,1", beta, vp},
      {"NaN is skipped like any other piece", "0.9,nan,-2.5", 0.9 * 0.001, -2.5},
      {"infinity is not a number", "inf,-2.5", beta, vp},
      {"empty", "", beta, vp},
      {"unset", std::nullopt, beta, vp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mna_test::ScopedEnv env("V90_JFET_BVP", c.value);
    // Both builders that read the environment must agree on each text, so each row runs through
    // the two of them.
    for (const ModelOptions& o : {v90_options(true), v90_options_env()}) {
      EXPECT_EQ(o.jfet_a_beta, c.beta);
      EXPECT_EQ(o.jfet_a_vp, c.vp);
      EXPECT_EQ(o.jfet_a_lambda, 0.02);
      EXPECT_EQ(o.jfet_a_n, 3.2);
    }
    // Without the override the environment is never read.
    const ModelOptions plain = v90_options(false);
    EXPECT_EQ(plain.jfet_a_beta, beta);
    EXPECT_EQ(plain.jfet_a_vp, vp);
  }
}

TEST(V90Options, UnitRecords) {
  mna_test::ScopedEnv env("V90_JFET_BVP", "0.9,-2.5");  // units never read it
  // The reference for the ratios and pot maps below. It is built without the override, like the
  // units themselves.
  const ModelOptions nominal = v90_options(false);
  struct Case {
    std::uint64_t unit;
    bool tolerances;
    // Null marks a unit that keeps the nominal pot positions; otherwise the list names the three
    // pots that positions sets, in the same order.
    const std::vector<std::string>* pots;
    std::vector<double> positions;
  };
  const Case cases[] = {
      {0, false, nullptr, {}},
      {1, true, &st::V90_UNIT1_POTS(), {0.2152, 0.2909, 0.651}},
      {2, true, &st::V90_UNIT2_POTS(), {0.4326, 0.0887, 0.327}},
      {3, false, nullptr, {}},
  };
  std::vector<double> betas;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    const ModelOptions o = v90_unit_options(c.unit);
    EXPECT_EQ(o.seed, c.unit);
    EXPECT_TRUE(o.opamp_macros);
    EXPECT_EQ(o.diode_is_spread, 0.3);
    EXPECT_TRUE(o.noise_on);
    EXPECT_EQ(o.tolerances_on, c.tolerances);
    EXPECT_EQ(o.tolerance_exempt, st::V90_TOLERANCE_EXEMPT());
    // The JFET scatters for every unit, the nominal ones too.
    EXPECT_EQ(o.jfet_a_beta, 8.93e-4 * (1.0 + 0.05 * seeded_uniform(c.unit, st::V90_SCATTER_BETA())));
    // Beta and vp draw from the same seed under different names, so the two scatter separately yet
    // come out the same each time a unit is built.
    EXPECT_EQ(o.jfet_a_vp, -2.8 * (1.0 + 0.03 * seeded_uniform(c.unit, st::V90_SCATTER_VP())));
    // The exact formula above would also hold for a draw of zero; this asks for a real shift.
    EXPECT_NE(o.jfet_a_beta, nominal.jfet_a_beta);
    // Holds only if the draw stays within -1 to 1, which keeps beta between about 8.48e-4 and
    // 9.38e-4 and, on the next line, vp between -2.884 and -2.716.
    EXPECT_NEAR(o.jfet_a_beta / nominal.jfet_a_beta, 1.0, 0.05);
    EXPECT_NEAR(o.jfet_a_vp / nominal.jfet_a_vp, 1.0, 0.03);
    EXPECT_EQ(o.jfet_a_lambda, 0.02);
    betas.push_back(o.jfet_a_beta);
    if (c.pots == nullptr) {
      EXPECT_EQ(o.pots, nominal.pots);
      continue;
    }
    ASSERT_EQ(c.pots->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(o.pots.at((*c.pots)[i]), c.positions[i]) << i;
    // The other unit's pots must be absent, which also requires that the two name lists share no
    // entry.
    const auto& other = c.unit == 1 ? st::V90_UNIT2_POTS() : st::V90_UNIT1_POTS();
    for (const std::string& p : other) EXPECT_FALSE(o.pots.contains(p)) << p;
  }
  // Indexed by row, which here equals the unit number: two seeds must not give the same JFET.
  EXPECT_NE(betas[1], betas[2]);
}

TEST(V90Options, AuxInputSwitchKeepsSingleEntries) {
  const std::string& a = st::V90_AUX_PIN_A();
  const std::string& b = st::V90_AUX_PIN_B();
  const std::string& node = st::V90_AUX_NODE();
  ModelOptions o = v90_options(false);
  // One override has nothing to do with the switch, and pin a is already bound to another net, so
  // switching on has to replace that entry, not add a second one for the same pin. The node is
  // also listed as an aux input beforehand, to show that it is not added twice.
  o.pin_overrides = {{"R5.1", "N9"}, {a, "OLD"}};
  o.aux_inputs = {"X1", node};
  v90_set_aux_input(o, true);
  // The repeated call must change nothing.
  v90_set_aux_input(o, true);
  const std::vector<PinOverride> want = {{"R5.1", "N9"}, {a, node}, {b, node}};
  ASSERT_EQ(o.pin_overrides.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(o.pin_overrides[i].pin, want[i].pin) << i;
    EXPECT_EQ(o.pin_overrides[i].net, want[i].net) << i;
  }
  EXPECT_EQ(o.aux_inputs, (std::vector<std::string>{"X1", node}));
  // Switching off removes the entries of both pins and the node but does not bring back "OLD";
  // unrelated entries survive.
  v90_set_aux_input(o, false);
  ASSERT_EQ(o.pin_overrides.size(), 1u);
  EXPECT_EQ(o.pin_overrides[0].pin, "R5.1");
  EXPECT_EQ(o.aux_inputs, std::vector<std::string>{"X1"});
}

// --- 1/f levels on the DC fixture of the board's names ---------------------------------------

std::string fixture_text() {
  std::ifstream in(std::string(PELM_SOURCE_DIR) + "/solver/tests/data/v90_flicker.net", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Circuit circuit_of(const std::string& text) {
  auto n = parse_netlist(text);
  EXPECT_TRUE(n.ok()) << n.error();
  return build_circuit(std::move(n).take());
}

std::vector<std::string> refs(const ModelOptions& o) {
  std::vector<std::string> out;
  for (const FlickerSource& f : o.flicker) out.push_back(f.ref);
  return out;
}

// Members are initialised in declaration order, and op is computed from c and o, so it has to stay
// below them.
struct Fixture {
  Circuit c = circuit_of(fixture_text());
  ModelOptions o = v90_options(false);
  OperatingPoint op = analysis_driver(c, o).value();
  // Signed voltage from pin p1 to pin p2 at the operating point. Both pins must exist in the
  // circuit, since the lookups are dereferenced unchecked.
  double across(const std::string& ref, const char* p1, const char* p2) const {
    return *alias_value(c, op.voltages, ref + "." + p1) - *alias_value(c, op.voltages, ref + "." + p2);
  }
};

TEST(V90Flicker, NoiseIndexOfTightAndOtherResistors) {
  const Fixture f;
  struct Case {
    const char* name;
    // x_lo and x_hi bound the seeded noise index of ordinary resistors, x_fixed is the index of
    // the tight ones. A resistor with index 0 has no 1/f level and drops out of the list, which is
    // how the rows separate the two groups.
    double x_lo, x_hi, x_fixed;
    std::vector<std::string> excluded;
    std::vector<std::string> listed;
  };
  // R1–R3 are ±2 % rows of the default tolerance table; R4 and R5 carry no voltage.
  const Case cases[] = {
      {"every resistor with a voltage", 1.0, 1.0, 1.0, {}, {"R1", "R7", "R8", "R2", "R11", "R3", "R9", "R12"}},
      {"tight ones only", 0.0, 0.0, 1.0, {}, {"R1", "R2", "R3"}},
      {"the others only", 1.0, 1.0, 0.0, {}, {"R7", "R8", "R11", "R9", "R12"}},
      {"excluded parts are skipped", 1.0, 1.0, 1.0, {"R12"}, {"R1", "R7", "R8", "R2", "R11", "R3", "R9"}},
      {"below a hundredth of the thermal noise", 1e-9, 1e-9, 1e-9, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each row, so that neither the exclusions nor the list of one row reaches
    // the next.
    ModelOptions o = f.o;
    o.excluded = c.excluded;
    ASSERT_TRUE(v90_flicker_levels(o, f.c, c.x_lo, c.x_hi, c.x_fixed, {}).ok());
    EXPECT_EQ(refs(o), c.listed);
  }
}

TEST(V90Flicker, LevelsOfAResistorAndOfThePnp) {
  const Fixture f;
  ModelOptions o = f.o;
  // x_lo = x_hi: the seeded index is exactly 0.5.
  ASSERT_TRUE(v90_flicker_levels(o, f.c, 0.5, 0.5, 0.25, {.include_pnp = true, .kf = 2.0, .af = 1.0}).ok());
  const auto level = [&](const std::string& ref) {
    for (const FlickerSource& s : o.flicker) {
      if (s.ref == ref) return s.level;
    }
    ADD_FAILURE() << ref << " not listed";
    return 0.0;
  };
  // The index enters squared: at equal voltage R1 with its fixed 0.25 would have a quarter of the
  // level of R7 with 0.5.
  const double v7 = std::fabs(f.across("R7", "1", "2")) * 0.5;
  EXPECT_DOUBLE_EQ(level("R7"), v7 * v7 / (10000.0 * std::log(10.0) * 10000.0));
  const double v1 = std::fabs(f.across("R1", "1", "2")) * 0.25;
  EXPECT_DOUBLE_EQ(level("R1"), v1 * v1 / (10000.0 * std::log(10.0) * 10000.0));
  // Base current of the PNP row at its emitter-base voltage.
  const double ib = std::exp(f.across("Q1", "3", "2") / 0.032315) * 1.25e-12 / 290.0;
  // Makes sure the transistor really conducts in the fixture, so the level below is compared at a
  // meaningful current.
  EXPECT_GT(ib, 1e-7);
  EXPECT_DOUBLE_EQ(level("Q1"), 2.0 * ib);
  // In netlist order, the transistor among the resistors.
  EXPECT_EQ(refs(o), (std::vector<std::string>{"R1", "R7", "R8", "R2", "R11", "R3", "R9", "Q1", "R12"}));
}

// A failure leaves the list the options held; neither an empty nor a half-filled one.
TEST(V90Flicker, FailureKeepsThePreviousList) {
  std::string text = fixture_text();
  const std::string good = "(ref R12) (value 4k7)";
  // Without a match the replace below would get npos as its position and throw.
  ASSERT_NE(text.find(good), std::string::npos);
  text.replace(text.find(good), good.size(), "(ref R12) (value x)");
  // Still builds: a value text is not read until the circuit is compiled or the levels are
  // computed.
  const Circuit bad = circuit_of(text);
  ModelOptions no_dc = v90_options(false);
  ModelOptions no_value = v90_options(false);
  // With the override the DC analysis succeeds, so the failure comes later, when the level of R12
  // needs its value text.
  no_value.resistances.insert_or_assign("R12", 4700.0);  // the compiler reads the override
  const std::vector<FlickerSource> before = {{"R1", 1e-12}};
  // Taken from the analysis itself, so the test asks for the same error to be passed on, whatever
  // its wording.
  const std::string dc_error = analysis_driver(bad, no_dc).error();
  struct Case {
    const char* name;
    ModelOptions* options;
    std::string error;
  };
  const Case cases[] = {
      {"the DC analysis fails: its error unchanged", &no_dc, dc_error},
      {"a resistor's value text does not read", &no_value, "R12: hodnota"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // R1 comes before R12 in netlist order, so a list filled in place would already have lost this
    // 1e-12 entry when R12 fails.
    c.options->flicker = before;
    const base::Status s = v90_flicker_levels(*c.options, bad, 1.0, 1.0, 1.0, {});
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), c.error);
    ASSERT_EQ(c.options->flicker.size(), 1u);
    EXPECT_EQ(c.options->flicker[0].ref, "R1");
    EXPECT_EQ(c.options->flicker[0].level, 1e-12);
  }
}

}  // namespace
}  // namespace solver
