// Option records of the other board models: the 12 V board's variants, the coil board and the
// low-gain base.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solver/generated/composite_stored.h"
#include "solver/generated/names_stored.h"
#include "solver/src/lib/board_option_records.h"
#include "solver/src/m0/settings.h"

namespace solver {
namespace {

namespace st = skryte;

// Reads the values in the order of the names, so a test can compare them with a plain list
// whatever order the map keeps. A missing name makes at() throw; extra entries go unnoticed, which
// is why callers also check the map's size. The cast lets pots and switches share it.
template <class Map>
std::vector<double> values_of(const Map& m, const std::vector<std::string>& names) {
  std::vector<double> out;
  for (const std::string& n : names) out.push_back(static_cast<double>(m.at(n)));
  return out;
}

TEST(BoardOptionRecords, TwelveVoltBase) {
  const ModelOptions o = twelve_volt_options();
  EXPECT_TRUE(o.pots.empty());
  EXPECT_TRUE(o.switches.empty());
  EXPECT_TRUE(o.shorted_caps.empty());
  EXPECT_EQ(o.input1, st::TV_INPUT1());
  EXPECT_EQ(o.input2, st::TV_INPUT2());
  ASSERT_EQ(o.supplies.size(), 2u);
  EXPECT_EQ(o.supplies[0].net, st::TV_RAIL_POS());
  EXPECT_EQ(o.supplies[0].volts, 12.0);
  EXPECT_EQ(o.supplies[1].net, st::TV_RAIL_NEG());
  EXPECT_EQ(o.supplies[1].volts, -12.0);
  // Each entry pairs a value read from the record with the exact value wanted; the name is there
  // only for the trace when one differs.
  const struct {
    const char* name;
    double got, want;
  } fields[] = {{"opamp_gain", o.opamp_gain, 200000.0}, {"jfet_a_beta", o.jfet_a_beta, 0.000893},
                {"jfet_a_vp", o.jfet_a_vp, -2.8},       {"jfet_a_lambda", o.jfet_a_lambda, 0.02},
                {"jfet_a_n", o.jfet_a_n, 3.2},          {"opamp_gbw", o.opamp_gbw, 2.5e6},
                {"opamp_slew", o.opamp_slew, 1.3e7},    {"opamp_offset", o.opamp_offset, 0.005},
                {"opamp_vdb", o.opamp_vdb, 0.005},      {"opamp_kdb", o.opamp_kdb, 0.5},
                {"diode_rs", o.diode_rs, 0.66}};
  for (const auto& f : fields) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.got, f.want);
  }
  EXPECT_EQ(o.seed, 0u);
  EXPECT_TRUE(o.opamp_macros);
  EXPECT_TRUE(o.sw_topology);
}

TEST(BoardOptionRecords, TwelveVoltVariants) {
  const ModelOptions pot = twelve_volt_pot_options();
  EXPECT_EQ(pot.input1, st::TV_POT_INPUT1());
  EXPECT_EQ(pot.input2, st::TV_POT_INPUT2());
  EXPECT_EQ(pot.aux_inputs, std::vector<std::string>{st::TV_POT_AUX()});
  EXPECT_EQ(pot.pots.size(), 5u);
  // The values follow the order of the stored name list, so reordering that list breaks this check
  // even when the record is unchanged.
  EXPECT_EQ(values_of(pot.pots, st::TV_POT_POTS()), (std::vector<double>{1.0, 0.0, 1.0, 1.0, 0.261}));
  EXPECT_TRUE(pot.switches.empty());
  EXPECT_EQ(pot.supplies.size(), 2u);

  const ModelOptions sw = twelve_volt_switch_options();
  EXPECT_EQ(sw.input1, st::TV_INPUT1());
  EXPECT_EQ(sw.aux_inputs, std::vector<std::string>{st::TV_SWITCH_AUX()});
  // Only the first listed switch is at 1, the other two at 0.
  EXPECT_EQ(values_of(sw.switches, st::TV_SWITCH_SWITCHES()), (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(values_of(sw.pots, st::TV_SWITCH_POTS()), (std::vector<double>{1.0, 0.0, 0.5851, 0.148, 0.5095, 0.31}));
  EXPECT_EQ(sw.pots.size(), 6u);
  // Its fourth and fifth pots are the side circuit's (the auxiliary block's defaults).
  EXPECT_EQ(st::TV_SWITCH_POTS()[3], st::CMP_AUX_POT_A());
  // Indices 3 and 4 are the pots checked above at 0.148 and 0.5095.
  EXPECT_EQ(st::TV_SWITCH_POTS()[4], st::CMP_AUX_POT_B());
}

TEST(BoardOptionRecords, CoilBoard) {
  const ModelOptions o = coil_board_options();
  EXPECT_TRUE(o.supplies.empty());
  // The supply list is empty and the supplies flag is off; the 12.0 checked below is a separate
  // field, macro_supply.
  EXPECT_FALSE(o.supplies_on);
  EXPECT_EQ(o.input1, st::COIL_INPUT());
  EXPECT_EQ(o.input2, "GND");
  EXPECT_EQ(o.opamp_gain, 200000.0);
  EXPECT_EQ(o.macro_supply, 12.0);
  EXPECT_EQ(o.diode_rs, 0.66);
  EXPECT_TRUE(o.sw_topology);
  EXPECT_EQ(o.seed, 0u);
  // Every pot in these two lists must be present and at 1.0. The pots with individual settings are
  // in a third list, checked next.
  for (const auto* list : {&st::COIL_POTS_A(), &st::COIL_POTS_B()}) {
    for (const std::string& pot : *list) EXPECT_EQ(o.pots.at(pot), 1.0) << pot;
  }
  EXPECT_EQ(values_of(o.pots, st::COIL_POTS()), (std::vector<double>{1.0, 0.5, 1.0, 0.5, 0.5, 0.1975, 0.5}));
  // The 7 is the number of values checked just above. The sum holds only if the three lists share
  // no name, since a shared pot would be one map entry counted twice.
  EXPECT_EQ(o.pots.size(), st::COIL_POTS_A().size() + st::COIL_POTS_B().size() + 7);
  EXPECT_EQ(o.switches.size(), 1u);
  EXPECT_EQ(o.switches.at(st::COIL_SWITCH()), 1);
  ASSERT_EQ(st::COIL_HEADS().size(), 4u);
  std::vector<std::string> aux;
  // Auxiliary inputs are named after the heads with "_e" added, in the same order: a head "X"
  // would give "X_e".
  for (const std::string& coil : st::COIL_HEADS()) aux.push_back(coil + "_e");
  EXPECT_EQ(o.aux_inputs, aux);
  // One resistance for each of the four auxiliary inputs, matched by position.
  EXPECT_EQ(o.aux_input_r, (std::vector<double>{25.0, 25.0, 25.0, 25.0}));
  EXPECT_TRUE(o.excluded.empty());
  const ModelOptions ex = coil_board_options_excluding();
  EXPECT_EQ(ex.excluded, st::COIL_EXCLUDED());
  // Excluding parts must leave the auxiliary inputs as they are in the plain record.
  EXPECT_EQ(ex.aux_inputs, o.aux_inputs);
}

TEST(BoardOptionRecords, LowGainBase) {
  const ModelOptions o = low_gain_options();
  const ModelOptions b = ModelOptions::base();
  EXPECT_EQ(o.opamp_gain, 3000.0);
  // Every default pot setting must appear in the record at its default position.
  for (const auto& [name, position] : default_pot_settings()) EXPECT_EQ(o.pots.at(name), position) << name;
  // The record holds five pots more than the base, so a pot added to either side alone shows up
  // here.
  EXPECT_EQ(o.pots.size(), b.pots.size() + 5);
  EXPECT_EQ(o.input1, b.input1);
  // Inputs and switches are compared with the base record itself, not with literals, so a change
  // to the base is expected to carry over.
  EXPECT_EQ(o.switches, b.switches);
}

}  // namespace
}  // namespace solver
