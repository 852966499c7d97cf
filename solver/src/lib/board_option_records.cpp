/*
 * Assembles ready-made option sets by starting from ModelOptions::base() or from a sibling set and
 * overwriting selected fields. The pot and switch variants extend the twelve-volt set, and the
 * excluding variant extends the coil set, so a change to either parent reaches its derived sets.
 * Pot positions are paired with stored names by order, which is why list lengths are checked
 * before use.
 */
#include "solver/src/lib/board_option_records.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "base/src/fatal.h"
#include "solver/generated/composite_stored.h"
#include "solver/generated/names_stored.h"
#include "solver/src/m0/settings.h"

namespace solver {

namespace {

namespace st = skryte;

// N comes from the array of positions, so adding a value without a matching stored name is fatal
// instead of shifting the pairs. Pots already in the map but not named here keep their positions.
template <std::size_t N>
void set_pots(ModelOptions& o, const std::vector<std::string>& names, const std::array<double, N>& positions) {
  if (names.size() != N) base::fatal("board options: stored pot list of the wrong length");
  for (std::size_t i = 0; i < N; ++i) o.pots.insert_or_assign(names[i], positions[i]);
}

}  // namespace

ModelOptions twelve_volt_options() {
  ModelOptions o = ModelOptions::base();
  // The setters further on only add or replace single entries, so whatever the base set holds must
  // be cleared first or it would remain.
  o.pots.clear();
  o.switches.clear();
  o.shorted_caps.clear();
  o.input1 = st::TV_INPUT1();
  o.input2 = st::TV_INPUT2();
  o.supplies = {{st::TV_RAIL_POS(), 12.0}, {st::TV_RAIL_NEG(), -12.0}};
  o.opamp_gain = 200000.0;
  o.jfet_a_beta = 0.000893;
  o.jfet_a_vp = -2.8;
  o.jfet_a_lambda = 0.02;
  o.jfet_a_n = 3.2;
  o.opamp_gbw = 2.5e6;
  o.opamp_slew = 1.3e7;
  o.opamp_offset = 0.005;
  o.opamp_vdb = 0.005;
  o.opamp_kdb = 0.5;
  o.diode_rs = 0.66;
  o.seed = 0;
  o.opamp_macros = true;
  o.sw_topology = true;
  return o;
}

ModelOptions twelve_volt_pot_options() {
  ModelOptions o = twelve_volt_options();
  o.input1 = st::TV_POT_INPUT1();
  o.input2 = st::TV_POT_INPUT2();
  o.aux_inputs = {st::TV_POT_AUX()};
  // Positions follow the order of the stored names: the fifth pot gets 0.261.
  set_pots(o, st::TV_POT_POTS(), std::array{1.0, 0.0, 1.0, 1.0, 0.261});
  return o;
}

ModelOptions twelve_volt_switch_options() {
  ModelOptions o = twelve_volt_options();
  o.aux_inputs = {st::TV_SWITCH_AUX()};
  const std::vector<std::string>& switches = st::TV_SWITCH_SWITCHES();
  constexpr std::array<std::uint8_t, 3> kStates = {1, 0, 0};
  if (switches.size() != kStates.size()) base::fatal("board options: stored switch list of the wrong length");
  for (std::size_t i = 0; i < kStates.size(); ++i) o.switches.insert_or_assign(switches[i], kStates[i]);
  set_pots(o, st::TV_SWITCH_POTS(), std::array{1.0, 0.0, 0.5851, 0.148, 0.5095, 0.31});
  return o;
}

ModelOptions coil_board_options() {
  ModelOptions o = ModelOptions::base();
  o.pots.clear();
  o.switches.clear();
  o.shorted_caps.clear();
  o.supplies.clear();
  o.supplies_on = false;
  o.input1 = st::COIL_INPUT();
  o.input2 = "GND";
  o.opamp_gain = 200000.0;
  o.macro_supply = 12.0;
  o.diode_rs = 0.66;
  o.sw_topology = true;
  o.seed = 0;
  // These two lists are set to 1.0 first, so a pot that is also in COIL_POTS ends at the position
  // given there.
  for (const std::string& pot : st::COIL_POTS_A()) o.pots.insert_or_assign(pot, 1.0);
  for (const std::string& pot : st::COIL_POTS_B()) o.pots.insert_or_assign(pot, 1.0);
  set_pots(o, st::COIL_POTS(), std::array{1.0, 0.5, 1.0, 0.5, 0.5, 0.1975, 0.5});
  o.switches.insert_or_assign(st::COIL_SWITCH(), std::uint8_t{1});
  const std::vector<std::string>& heads = st::COIL_HEADS();
  if (heads.size() != 4) base::fatal("board options: four playback coils expected");
  // Each coil yields one input named with the suffix _e, and the four resistances below match
  // these inputs by count, hence the check for exactly four.
  for (const std::string& coil : heads) o.aux_inputs.push_back(coil + "_e");
  o.aux_input_r = {25.0, 25.0, 25.0, 25.0};
  return o;
}

ModelOptions coil_board_options_excluding() {
  ModelOptions o = coil_board_options();
  o.excluded = st::COIL_EXCLUDED();
  return o;
}

ModelOptions low_gain_options() {
  ModelOptions o = ModelOptions::base();
  o.opamp_gain = 3000.0;
  // Overwrites only the pots that the default settings name; other pots and all fields except the
  // gain stay as in the base set.
  for (const auto& [name, position] : default_pot_settings()) o.pots.insert_or_assign(name, position);
  return o;
}

}  // namespace solver
