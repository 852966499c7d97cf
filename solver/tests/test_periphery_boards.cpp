// Lint of the periphery boards' generated data (tools/periphery-gen): every list names nodes
// of its own netlist, the rows of each network cover it, each network builds and runs, and the
// names each model looks up are where it looks for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "periphery_fixtures.h"
#include "solver/generated/m11_stored.h"
#include "solver/generated/names_stored.h"
#include "solver/src/lib/compile_circuit.h"
#include "solver/src/lib/dc_analysis.h"
#include "solver/src/lib/part_hash.h"
#include "solver/src/m11/board_networks.h"
#include "solver/src/m12/m12_networks.h"
#include "solver/src/m3/tolerance.h"
#include "solver/src/rt_blocks/block_engine.h"
#include "solver/src/rt_blocks/device_classes.h"
#include "solver/src/rt_blocks/nodes_to_blocks.h"
#include "solver/src/value/value.h"

namespace solver {
namespace {

namespace st = skryte;
using periphery::Network;

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// The twin board's networks as its option builder makes them.
Network twin_network(ModelVariant v) {
  // The variant's integer value is the index here, so the names must stay in the order of the
  // ModelVariant enumerators.
  const char* names[] = {"twin front", "twin corrector", "twin back"};
  // The network points at the board that twin_board() returns instead of holding a copy, so the
  // three variants differ only in name, options and rows.
  return {names[static_cast<int>(v)], &periphery::twin_board(), m12_variant_options(v), m12_block_table(v)};
}

std::vector<Network> all_networks() {
  std::vector<Network> out = periphery::composite_and_fast_networks();
  for (ModelVariant v : {ModelVariant::Front, ModelVariant::Corrector, ModelVariant::Back})
    out.push_back(twin_network(v));
  return out;
}

// Nodes a network reads without owning them: the fast engine's section output, which the
// section writes into the engine.
std::set<std::size_t> read_only(const Network& n) {
  // The match is on the name text, so a fast engine renamed in the fixtures loses its exemption
  // and the coverage lint holds its output node to the ordinary rule.
  if (n.name != "fast engine") return {};
  return {n.circuit->nodes.at(st::FAST_NODE_OUT())};
}

// Numbers of the nodes held at a fixed voltage. Node 0 is ground and is present even without
// supplies; a supply net that the circuit does not have is skipped without an error.
std::set<std::size_t> rails(const Network& n) {
  std::set<std::size_t> out = {0};
  for (const Supply& s : n.options.supplies) {
    if (const auto it = n.circuit->nodes.find(s.net); it != n.circuit->nodes.end()) out.insert(it->second);
  }
  return out;
}

TEST(PeripheryBoardLint, ListsNameNodesOfTheirNetlist) {
  for (const Network& n : all_networks()) {
    SCOPED_TRACE(n.name);
    std::set<std::string> seen;
    const std::set<std::size_t> fixed = rails(n);
    for (const BlockSpec& row : n.table) {
      for (const std::string& name : row.nodes) {
        const auto it = n.circuit->nodes.find(name);
        // Has to be an ASSERT, because the iterator is dereferenced on the next line.
        ASSERT_NE(it, n.circuit->nodes.end()) << row.name << ": " << name;
        EXPECT_EQ(fixed.count(it->second), 0u) << name << ": rails and GND are never listed";
        // The set spans all rows of one network, so a name shared by two rows fails just like one
        // repeated within a row. It compares names; the rail check above compares node numbers.
        EXPECT_TRUE(seen.insert(name).second) << name << " listed twice";
      }
      for (const LoadSpec& load : row.loads) {
        EXPECT_TRUE(n.circuit->nodes.contains(load.node)) << load.node;
        // An empty target is accepted; only a target that is given has to be a node.
        EXPECT_TRUE(load.target.empty() || n.circuit->nodes.contains(load.target)) << load.target;
      }
    }
  }
}

// Collects the nodes owned by the rows, compiles the network with its own options and then holds
// each device, capacitor and input against that set. The at() lookups throw on an unknown name, a
// case that ListsNameNodesOfTheirNetlist reports with the row and the name.
TEST(PeripheryBoardLint, RowsCoverTheirNetwork) {
  for (const Network& n : all_networks()) {
    SCOPED_TRACE(n.name);
    std::set<std::size_t> owned;
    for (const BlockSpec& row : n.table) {
      for (const std::string& name : row.nodes) owned.insert(n.circuit->nodes.at(name));
    }
    const std::set<std::size_t> fixed = rails(n);
    const std::set<std::size_t> readable = read_only(n);
    const auto covered = [&](std::size_t k) { return fixed.count(k) || owned.count(k); };
    const auto compiled = compile_circuit(*n.circuit, n.options, true);
    ASSERT_TRUE(compiled.ok()) << compiled.error();
    for (const Device& d : compiled->devices) {
      const ElementNodes e = element_nodes(d);
      // A driven node needs an owner or a fixed voltage, while a terminal that is only read may
      // also be in the readable set. A device sensing the fast engine's section output therefore
      // passes, but one driving it fails.
      for (std::size_t k : e.driven_nodes()) EXPECT_TRUE(covered(k)) << d.fmt();
      for (std::size_t k : e.terminal_nodes()) EXPECT_TRUE(covered(k) || readable.count(k)) << d.fmt();
    }
    // Capacitors get no exemption for read-only nodes, since a capacitor passes current into both
    // of its nodes.
    for (const CapacitorItem& c : compiled->capacitors) EXPECT_TRUE(covered(c.a) && covered(c.b)) << c.a << "-" << c.b;
    // The engine drives only the inputs a row owns.
    std::vector<std::string> inputs = {n.options.input1, n.options.input2};
    inputs.insert(inputs.end(), n.options.aux_inputs.begin(), n.options.aux_inputs.end());
    // Stricter than covered(): an input that is a rail or ground fails here, because only
    // ownership by a row counts.
    for (const std::string& in : inputs) EXPECT_TRUE(owned.count(n.circuit->nodes.at(in))) << in;
  }
}

// Steps each network through 960 samples at 48 kHz, which is 20 ms or twenty periods of the 1 kHz
// sine, and records how far each entry of the state moves from its value at the start.
TEST(PeripheryBoardLint, EveryNetworkBuildsAndRuns) {
  constexpr double kFs = 48000.0;
  for (const Network& n : all_networks()) {
    SCOPED_TRACE(n.name);
    auto e = BlockEngine::create_decimated(*n.circuit, n.options, n.table, 1.0 / kFs, 4);
    ASSERT_TRUE(e.ok()) << e.error();
    // One block is expected for each row, so a row that was dropped or merged while building shows
    // up here.
    EXPECT_EQ(e->blocks.size(), n.table.size());
    std::vector<std::size_t> outputs;  // of the op-amps
    const auto compiled = compile_circuit(*n.circuit, n.options, true);
    ASSERT_TRUE(compiled.ok());
    for (const Device& d : compiled->devices) {
      // The output's node number is kept because it indexes the engine's state vector directly in
      // the swing check below.
      if (const OpAmp2* op = d.get_if<OpAmp2>()) outputs.push_back(op->o);
    }
    // Copied before the first step, so that the peaks measure the signal alone and a DC offset
    // does not count as movement.
    const std::vector<double> rest = e->x;
    std::vector<double> peak(rest.size(), 0.0);
    for (int i = 0; i < 960; ++i) {
      const double u = 0.5 * std::sin(2.0 * 3.141592653589793 * 1000.0 * i / kFs);
      // Each network is handed the same two auxiliary values, the first at a tenth of the main
      // input (0.05 V peak) and the second at zero.
      e->step(u, 0.0, std::vector<double>{0.1 * u, 0.0});
      // Must come before the peaks are updated: std::max(peak, NaN) returns the old peak, so a
      // state that is not a number would leave no trace in them.
      ASSERT_TRUE(e->is_finite()) << i;
      for (std::size_t k = 0; k < peak.size(); ++k) peak[k] = std::max(peak[k], std::fabs(e->x[k] - rest[k]));
    }
    EXPECT_GT(*std::max_element(peak.begin(), peak.end()), 0.1);
    // No op-amp output reaches its 13 V swing on this signal.
    for (std::size_t o : outputs) EXPECT_LT(std::fabs(rest[o]) + peak[o], 13.0) << o;
  }
}

// Checks that the names joining the two composite networks exist on the side where they are looked
// up, then derives the side circuit from the slow rows of table A and compares it with the stored
// list.
TEST(PeripheryBoardLint, CompositeJoiningNodesAndSideCircuit) {
  const Circuit& a = periphery::composite_a();
  const Circuit& b = periphery::composite_b();
  for (const std::string* name : {&st::CMP_OUT(), &st::CMP_LINK(), &st::CMP_AUX_IN1(), &st::CMP_AUX_IN2(),
                                  &st::CMP_PROBE(), &st::CMP_AUX_NODE(), &st::TV_SWITCH_AUX()}) {
    EXPECT_TRUE(a.nodes.contains(*name)) << *name;
  }
  for (const std::string* name : {&st::CMP_RETURN(), &st::CMP_OUT_B1(), &st::CMP_OUT_B2(), &st::TV_POT_AUX()}) {
    EXPECT_TRUE(b.nodes.contains(*name)) << *name;
  }
  // Vector equality makes the order of the probes part of the check, not only their names.
  EXPECT_EQ(st::CMP_BACK_PART_PROBES(),
            (std::vector<std::string>{st::CMP_RETURN(), st::CMP_OUT_B1(), st::CMP_OUT_B2()}));
  EXPECT_EQ(st::CMP_OUT(), st::CMP_AUX_NODE());
  // The side circuit is exactly the parts on the slow rows' nodes (and the rails and GND).
  std::vector<std::string> slow = {st::TV_RAIL_POS(), st::TV_RAIL_NEG(), "GND"};
  for (const BlockSpec& row : COMPOSITE_TABLE_A()) {
    if (row.slow) slow.insert(slow.end(), row.nodes.begin(), row.nodes.end());
  }
  // Parts with a pin on some net other than these. What is left of the netlist once they are taken
  // away is the derived side circuit.
  std::vector<std::string> outside = refs_outside(a.netlist, slow);
  std::vector<std::string> side;
  for (const auto& c : a.netlist.components) {
    // The binary search relies on refs_outside returning its list in sorted order.
    if (!std::binary_search(outside.begin(), outside.end(), c.ref)) side.push_back(c.ref);
  }
  std::vector<std::string> stored = st::CMP_SIDE_CIRCUIT();
  // Both lists are sorted because set_difference and includes require it; the stored one is a
  // copy, so the generated list keeps its order.
  std::sort(side.begin(), side.end());
  std::sort(stored.begin(), stored.end());
  // The side circuit's capacitor from its input (a node of row A5) is its part too.
  std::vector<std::string> missing;
  std::set_difference(stored.begin(), stored.end(), side.begin(), side.end(), std::back_inserter(missing));
  // Together with the includes check below, this fixes the stored list as the derived parts plus
  // exactly one more. It is an ASSERT because missing[0] is read next.
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(pin_net_name(a.netlist, missing[0], "1"), st::CMP_AUX_IN1());
  EXPECT_TRUE(std::includes(stored.begin(), stored.end(), side.begin(), side.end()));
  // The auxiliary block's pots and offset keys are the side circuit's.
  EXPECT_TRUE(contains(st::CMP_SIDE_CIRCUIT(), st::CMP_AUX_POT_A()));
  EXPECT_TRUE(contains(st::CMP_SIDE_CIRCUIT(), st::CMP_AUX_POT_B()));
  for (const std::string* key : {&st::CMP_AUX_OFFSET_A(), &st::CMP_AUX_OFFSET_B()}) {
    // A key has the form ref, ".vio", pin. For example, "U7.vio2" would split into ref "U7" and
    // pin "2", and the node looked up for it is "U7_x2".
    const std::string ref = key->substr(0, key->find(".vio"));
    const std::string pin = key->substr(key->find(".vio") + 4);
    EXPECT_TRUE(contains(st::CMP_SIDE_CIRCUIT(), ref)) << *key;
    EXPECT_TRUE(a.nodes.contains(ref + "_x" + pin)) << *key;
  }
  // Network B has the two op-amp stages whose soft limiters the back-part model opens.
  const auto compiled = compile_circuit(b, twelve_volt_pot_options(), true);
  ASSERT_TRUE(compiled.ok());
  int limited = 0;
  for (const Device& d : compiled->devices) {
    // The comparison adds 0 or 1, so this counts the op-amps whose kdb is positive.
    if (const OpAmp2* op = d.get_if<OpAmp2>()) limited += op->kdb > 0.0;
  }
  EXPECT_EQ(limited, 2);
}

TEST(PeripheryBoardLint, FastBoardSectionIsTheClosedFormList) {
  const Circuit& c = periphery::fast_board();
  const auto& nodes = st::FAST_SECTION_NODES();
  std::set<std::string> unique(nodes.begin(), nodes.end());
  // Counted through a set, so there must be 23 different names and a repeated one does not help to
  // reach the number.
  EXPECT_EQ(unique.size(), 23u);
  for (const std::string& n : nodes) EXPECT_TRUE(c.nodes.contains(n)) << n;
  for (const std::string* n : {&st::FAST_NODE_IN(), &st::FAST_NODE_R(), &st::FAST_NODE_R_OFF(), &st::FAST_NODE_Z(),
                               &st::FAST_NODE_C(), &st::FAST_NODE_OUT(), &st::FAST_NODE_W()}) {
    EXPECT_TRUE(unique.count(*n)) << *n;
  }
  // Without the closed-form parts no element touches a section node except the section's
  // input (driven by the small network) and its output (read by it).
  const auto compiled = compile_circuit(c, options_excluding_closed_form(periphery::fast_options()), true);
  ASSERT_TRUE(compiled.ok());
  std::set<std::size_t> inside;
  for (const std::string& n : nodes) inside.insert(c.nodes.at(n));
  for (const std::string* n : {&st::FAST_NODE_IN(), &st::FAST_NODE_OUT(), &st::FAST_RAIL_POS(), &st::FAST_RAIL_NEG()}) {
    // Input, output and the two rails are the section nodes that outside devices may touch. They
    // are erased by node number, so a second name for the same node is exempt too.
    inside.erase(c.nodes.at(*n));
  }
  for (const Device& d : compiled->devices) {
    const ElementNodes e = element_nodes(d);
    for (std::size_t k : e.terminal_nodes()) EXPECT_FALSE(inside.count(k)) << d.fmt();
  }
  // The five section diodes have series resistance and the op-amps are macro rows.
  const auto full = compile_circuit(c, periphery::fast_options(), true);
  ASSERT_TRUE(full.ok());
  int diodes = 0, opamps = 0;
  for (const Device& d : full->devices) {
    diodes += d.tag() == DeviceTag::DiodeRs;
    opamps += d.tag() == DeviceTag::OpAmp2;
    // A plain Diode tag would mean a diode compiled without series resistance, which is why the
    // count above looks for DiodeRs. All counts run over the whole compiled board.
    EXPECT_NE(d.tag(), DeviceTag::Diode);
  }
  EXPECT_EQ(diodes, 5);
  EXPECT_EQ(opamps, 8);
}

TEST(PeripheryBoardLint, TwinBoardBandsAndControls) {
  const Circuit& c = periphery::twin_board();
  const auto comp = [&](const std::string& ref) -> const NetlistComponent& {
    const auto it = std::find_if(c.netlist.components.begin(), c.netlist.components.end(),
                                 [&](const NetlistComponent& k) { return k.ref == ref; });
    EXPECT_NE(it, c.netlist.components.end()) << ref;
    return *it;
  };
  // Expected values in farads, matched by position with M12_BAND_CAPS, so swapping two entries of
  // different value fails even though the same parts are listed.
  const double caps[] = {3.3e-07, 3.3e-07, 1.5e-07, 1.5e-08, 1.5e-07, 6.8e-08, 1.5e-08, 6.8e-08, 3.3e-08,
                         1e-08,   4.7e-08, 1e-08,   1e-08,   2.2e-08, 1e-08,   1e-08,   4.7e-09, 4.7e-10,
                         4.7e-09, 2.2e-09, 3.3e-10, 2.2e-09, 1e-09,   2.2e-10, 1e-09,   6.8e-10, 6.8e-10};
  ASSERT_EQ(st::M12_BAND_CAPS().size(), 27u);
  for (std::size_t i = 0; i < 27; ++i) {
    SCOPED_TRACE(i);
    const auto& k = comp(st::M12_BAND_CAPS()[i]);
    EXPECT_EQ(k.part, "C");
    // The margin is relative because the values are tiny: for 330 pF it is 3.3e-22 F, enough for
    // rounding in the parsed text but not for another value.
    EXPECT_NEAR(*parse_capacitance(k.value), caps[i], caps[i] * 1e-12);
  }
  ASSERT_EQ(st::M12_FADERS().size(), 10u);
  std::vector<std::string> pots;
  for (const auto& k : c.netlist.components) {
    if (part_hash(k.part) == part_hash(part_text::kPot)) pots.push_back(k.ref);
    if (k.part == "C") {
      // The converse of the loop above: a capacitor added to the board without an entry in the
      // band list fails here.
      EXPECT_TRUE(contains(st::M12_BAND_CAPS(), k.ref)) << k.ref << ": not a band capacitor";
    }
  }
  std::vector<std::string> want = st::M12_FADERS();
  want.push_back(st::M12_LEVEL_POT());
  // The comparison includes order: the netlist has to hold the faders in the order of M12_FADERS,
  // followed by the level pot.
  EXPECT_EQ(pots, want);  // no trimmers and no further pot
  for (const std::string& p : pots) EXPECT_EQ(*parse_resistance(comp(p).value), 47000.0) << p;
  // Faders: pin 1 on the cut side, pin 3 on the boost side, shared by all.
  for (const std::string& f : st::M12_FADERS()) {
    // Comparing each fader with the first is enough to show that all of them share the same two
    // nets.
    EXPECT_EQ(pin_net_name(c.netlist, f, "1"), pin_net_name(c.netlist, st::M12_FADERS()[0], "1"));
    EXPECT_EQ(pin_net_name(c.netlist, f, "3"), pin_net_name(c.netlist, st::M12_FADERS()[0], "3"));
  }
  EXPECT_EQ(pin_net_name(c.netlist, st::M11_EQ_SWITCH(), "2"), st::M12_BACK_IN());
  EXPECT_EQ(pin_net_name(c.netlist, st::M11_EQ_SWITCH(), "3"), st::M12_CORRECTOR_IN());
  // The corrector is linear: its op-amps are exactly the unlimited ones; the back has no diode.
  const Network corr = twin_network(ModelVariant::Corrector);
  auto engine = BlockEngine::create(*corr.circuit, corr.options, corr.table, 1.0 / 48000.0);
  ASSERT_TRUE(engine.ok()) << engine.error();
  EXPECT_TRUE(engine->linearize(c.nodes.at(st::M12_BACK_IN())).has_value());
  const auto compiled = compile_circuit(c, corr.options, true);
  std::size_t opamps = 0;
  for (const Device& d : compiled->devices) {
    EXPECT_TRUE(device_is_linear(d)) << d.fmt();
    opamps += d.tag() == DeviceTag::OpAmp2;
  }
  // The match with the list is by number; the loop above has already required each of these
  // op-amps to be linear.
  EXPECT_EQ(opamps, st::M12_UNLIMITED_OPAMPS().size());
  const auto back = compile_circuit(c, twin_network(ModelVariant::Back).options, true);
  for (const Device& d : back->devices) EXPECT_NE(d.tag(), DeviceTag::Diode) << d.fmt();
  for (const std::string& q : st::M12_LINEARIZED()) EXPECT_EQ(comp(q).part, "KC509");
}

TEST(PeripheryBoardLint, LowGainBoardListsNameTwinParts) {
  const Circuit& c = periphery::twin_board();
  std::set<std::string> refs;
  for (const auto& k : c.netlist.components) refs.insert(k.ref);
  for (const auto* list :
       {&st::M12_LOW_GAIN_EXCLUDED_A(), &st::M12_LOW_GAIN_EXCLUDED_B(), &st::M12_LOW_GAIN_LINEARIZED()}) {
    // An empty list would let the loop below pass without checking anything.
    EXPECT_FALSE(list->empty());
    for (const std::string& r : *list) EXPECT_TRUE(refs.count(r)) << r;
  }
  EXPECT_TRUE(c.nodes.contains(st::M12_LOW_GAIN_AUX()));
}

// Solves the DC operating point of the fixture and compares the voltage across its resistors with
// their upper tolerances. Flicker noise in a resistor grows with the DC voltage across it, so the
// resistors meant to show it need a clear voltage at rest.
TEST(PeripheryBoardLint, V90FlickerFixture) {
  const auto read = load_circuit_file(std::string(PELM_SOURCE_DIR) + "/solver/tests/data/v90_flicker.net");
  ASSERT_TRUE(read.ok()) << read.error();
  const Circuit& c = *read;
  ModelOptions o;
  o.input1 = st::V90_INPUT1();
  o.input2 = st::V90_INPUT2();
  o.supplies = {{st::V90_RAIL_POS(), 15.0}, {st::V90_RAIL_NEG(), -15.0}};
  const auto op = dc_operating_point(c, o);
  ASSERT_TRUE(op.ok()) << op.error();
  // Absolute voltage between pins 1 and 2 of a part, so the orientation of the resistor in the
  // netlist does not matter.
  const auto volts = [&](const std::string& ref) {
    const auto a = alias_value(c, op->voltages, ref + ".1");
    const auto b = alias_value(c, op->voltages, ref + ".2");
    return std::fabs(*a - *b);
  };
  const auto hi = [](const std::string& ref) {
    for (const ToleranceRow& row : TOLERANCES_M3()) {
      if (row.ref == ref) return row.hi;
    }
    return -1.0;
  };
  for (const char* ref : {"R1", "R2", "R3"}) {
    EXPECT_LE(hi(ref), 0.021) << ref;
    EXPECT_GT(volts(ref), 0.1) << ref;
  }
  // The same 0.021 bound splits the resistors into a tight group above and a wide group here, and
  // both must carry more than 0.1 V.
  for (const char* ref : {"R7", "R8", "R9", "R11", "R12"}) {
    EXPECT_GT(hi(ref), 0.021) << ref;
    EXPECT_GT(volts(ref), 0.1) << ref;
  }
  // The bound is 1e-9 V instead of zero to leave room for the residue of an iterative solution.
  EXPECT_LT(volts("R4"), 1e-9);  // from an input at rest
  // The PNP conducts: emitter above base by a junction drop.
  const double veb = *alias_value(c, op->voltages, "Q1.3") - *alias_value(c, op->voltages, "Q1.2");
  EXPECT_GT(veb, 0.4);
  EXPECT_LT(veb, 0.9);
}

}  // namespace
}  // namespace solver
