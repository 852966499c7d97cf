/*
 * Pins the defaults of a base options record and checks that records share no storage. Names are
 * compared with the generated items and numbers with literals, so a change in a default, or in
 * which item feeds which field, fails here. The copy test then writes to a clone and asks for
 * another base record, and neither the source nor the new record may see those changes.
 */
#include "solver/src/lib/model_options.h"

#include <gtest/gtest.h>

#include "solver/generated/stored_items.h"

namespace solver {
namespace {

TEST(ModelOptions, BaseRecord) {
  const ModelOptions o = ModelOptions::base();
  EXPECT_EQ(o.input1, skryte::BASE_INPUT1());
  EXPECT_EQ(o.input2, skryte::BASE_INPUT2());
  ASSERT_EQ(o.supplies.size(), 2u);
  EXPECT_EQ(o.supplies[0].net, skryte::BASE_RAIL_POS());
  EXPECT_EQ(o.supplies[0].volts, 20.0);
  EXPECT_EQ(o.supplies[1].net, skryte::BASE_RAIL_NEG());
  EXPECT_EQ(o.supplies[1].volts, -20.0);
  // With equal rail names the checks above would still pass, while +20 V and -20 V would both be
  // put on one net.
  EXPECT_NE(o.supplies[0].net, o.supplies[1].net);
  EXPECT_EQ(o.shorted_caps, skryte::BASE_SHORTED_CAPS());
  // The size rules out extra pots and the loop checks each stored name, so together they fix the
  // whole map at 0.5.
  EXPECT_EQ(o.pots.size(), skryte::BASE_POTS().size());
  for (const auto& pot : skryte::BASE_POTS()) EXPECT_EQ(o.pots.at(pot), 0.5);
  const RefMap<std::uint8_t> switches{{skryte::BASE_SWITCH_1(), 1},
                                      {skryte::BASE_SWITCH_2(), 1},
                                      {skryte::BASE_SWITCH_3(), 0}};
  EXPECT_EQ(o.switches, switches);
  // If two stored switch names were equal, the expected map would merge them and could still
  // match. Requiring three entries rules that out.
  EXPECT_EQ(o.switches.size(), 3u);

  EXPECT_TRUE(o.excluded.empty() && o.pin_overrides.empty() && o.aux_inputs.empty() && o.unlimited_opamps.empty() &&
              o.linearized.empty() && o.tolerance_exempt.empty() && o.flicker.empty() && o.aux_input_r.empty() &&
              o.resistances.empty() && o.capacitances.empty() && o.inductances.empty());
  struct Field {
    const char* name;
    double value, expected;
  };
  const Field fields[] = {
      {"input1_volts", o.input1_volts, 0.0},
      {"input2_volts", o.input2_volts, 0.0},
      {"opamp_gain", o.opamp_gain, 45000.0},
      {"jfet_a_beta", o.jfet_a_beta, 0.001},
      {"jfet_a_vp", o.jfet_a_vp, -2.5},
      {"jfet_a_lambda", o.jfet_a_lambda, 0.02},
      {"jfet_b_beta", o.jfet_b_beta, 6.125e-4},
      {"jfet_b_vp", o.jfet_b_vp, 0.11},
      {"jfet_b_lambda", o.jfet_b_lambda, 0.01},
      {"jfet_a_n", o.jfet_a_n, 1.5},
      {"opamp_gbw", o.opamp_gbw, 2.5e6},
      {"opamp_slew", o.opamp_slew, 1.6e7},
      {"opamp_offset", o.opamp_offset, 0.005},
      {"opamp_vdb", o.opamp_vdb, 0.005},
      {"opamp_kdb", o.opamp_kdb, 0.5},
      {"diode_is_spread", o.diode_is_spread, 0.0},
      {"diode_rs", o.diode_rs, 20.0},
      {"macro_supply", o.macro_supply, 12.0},
      {"input_r", o.input_r, 100.0},
  };
  for (const Field& f : fields) {
    // The loop shares one assertion, so the trace is what tells which field is wrong.
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.value, f.expected);
  }
  // By default the table is absent, which is a different state from a table with no rows.
  EXPECT_FALSE(o.tolerance_table.has_value());
  EXPECT_EQ(o.seed, 1u);
  EXPECT_TRUE(o.supplies_on);
  EXPECT_FALSE(o.opamp_macros || o.tolerances_on || o.prune_blocks || o.merge_series || o.sw_topology || o.noise_on);
}

TEST(ModelOptions, CopiesAreDeepAndBaseIsFreshEachCall) {
  ModelOptions a = ModelOptions::base();
  a.pots["RV1"] = 0.25;
  a.tolerance_table = std::vector<ToleranceRow>{{"R1", -0.1, 0.1}};
  ModelOptions b = a.clone();
  // The three writes reach into a map, a vector inside an optional and a plain vector, so a clone
  // that shared any of these would change a.
  b.pots["RV1"] = 0.75;
  (*b.tolerance_table)[0].ref = "R2";
  b.supplies[0].net = "X";
  EXPECT_EQ(a.pots.at("RV1"), 0.25);
  EXPECT_EQ((*a.tolerance_table)[0].ref, "R1");
  EXPECT_EQ(a.supplies[0].net, skryte::BASE_RAIL_POS());
  // RV1 was added to a alone. Finding it here would mean that base() hands out shared state, or
  // that a stored pot has this name.
  EXPECT_FALSE(ModelOptions::base().pots.contains("RV1"));
}

}  // namespace
}  // namespace solver
