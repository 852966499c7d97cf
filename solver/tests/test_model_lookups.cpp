// Lookup helpers of the other board models: option adjustments, values through pin nets,
// internal node names, the coil lookup, net collection, a block engine's node voltages and
// the fixed prewarp table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "compile_fixture.h"
#include "solver/generated/composite_stored.h"
#include "solver/generated/fast_stored.h"
#include "solver/generated/names_stored.h"
#include "solver/src/lib/fixed_prewarp.h"
#include "solver/src/lib/model_lookups.h"
#include "solver/src/lib/switched_eq.h"
#include "solver/src/rt_blocks/block_engine.h"

namespace solver {
namespace {

namespace st = skryte;
using compile_test::circuit_of;

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// The record starts with one side-circuit part already excluded, so skipping duplicates and
// appending are tested together. An append without a check would list that part twice, and the
// comparison with want would fail.
TEST(ModelLookups, AuxBlockOptionsAreIdempotent) {
  ModelOptions o;
  const std::string& first = st::CMP_SIDE_CIRCUIT()[0];
  o.excluded = {"R1", first};
  o.aux_inputs = {"FB"};
  const ModelOptions once = options_for_aux_block(o);
  const ModelOptions twice = options_for_aux_block(once);
  EXPECT_EQ(once.excluded, twice.excluded);
  EXPECT_EQ(once.aux_inputs, twice.aux_inputs);
  // The record's own entries first, then the rest of the side circuit in list order.
  std::vector<std::string> want = {"R1", first};
  for (const std::string& ref : st::CMP_SIDE_CIRCUIT()) {
    if (ref != first) want.push_back(ref);
  }
  EXPECT_EQ(once.excluded, want);
  EXPECT_EQ(once.aux_inputs, (std::vector<std::string>{"FB", st::CMP_AUX_NODE()}));
  EXPECT_EQ(o.excluded.size(), 2u);  // the argument is not changed
  // A record that already names the aux node must get its list back as it was, without a second
  // entry.
  ModelOptions with_node = o;
  with_node.aux_inputs = {st::CMP_AUX_NODE()};
  EXPECT_EQ(options_for_aux_block(with_node).aux_inputs, with_node.aux_inputs);
}

TEST(ModelLookups, ClosedFormPartsAreLeftOut) {
  ModelOptions o;
  o.excluded = {st::FAST_CLOSED_FORM().back()};
  const ModelOptions a = options_excluding_closed_form(o);
  // The size and the membership loop together show that each listed part is excluded once, as long
  // as the stored list has no repeats. The entry given by the caller keeps its place at the front,
  // so here the last stored part comes first.
  EXPECT_EQ(a.excluded.size(), st::FAST_CLOSED_FORM().size());
  EXPECT_EQ(a.excluded.front(), st::FAST_CLOSED_FORM().back());
  for (const std::string& ref : st::FAST_CLOSED_FORM()) EXPECT_TRUE(contains(a.excluded, ref)) << ref;
  EXPECT_EQ(options_excluding_closed_form(a).excluded, a.excluded);
  EXPECT_TRUE(a.aux_inputs.empty());
}

// The key names a pin, not a net: R1.1 sits on net A, and A's entry in v gives 1.5. Both failing
// lookups must come back empty and not as 0, which would read as a real voltage.
TEST(ModelLookups, AliasValueThroughThePinsNet) {
  const Circuit c = circuit_of({{"R1", "1k", "R"}}, {{"A", {"R1.1"}}, {"B", {"R1.2"}}});
  const std::map<std::string, double> v = {{"A", 1.5}};
  EXPECT_EQ(alias_value(c, v, "R1.1"), std::optional<double>(1.5));
  EXPECT_FALSE(alias_value(c, v, "R1.2").has_value());  // net without a voltage
  EXPECT_FALSE(alias_value(c, v, "R9.1").has_value());  // no such pin
  EXPECT_EQ(x_node_name("U3", "7"), "U3_x7");
}

// A recording head L (the stored coil) from the stored net to ground, fed from IN.
struct CoilEngine {
  // The indices in circuit.nodes also index engine.x, which EngineNodeVoltageByName relies on.
  Circuit circuit;
  ModelOptions options;
  BlockEngine engine;
};

// Without the coil, R3 takes its place between the stored net and ground. The net then still
// exists and only the coil's internal nodes are absent, so a failed winding lookup can be put down
// to them alone.
CoilEngine coil_engine(bool with_coil) {
  const std::string& coil = st::COIL_LOOKUP_COIL();
  const std::string& net = st::COIL_LOOKUP_NET();
  std::vector<compile_test::Part> parts = {{"R1", "1k", "R"}, {"R2", "1k", "R"}};
  std::vector<compile_test::Net> nets = {{"IN", {"R1.1"}}, {net, {"R1.2"}}, {"IN2", {"R2.1"}}, {"GND", {"R2.2"}}};
  std::vector<std::string> row = {"IN", "IN2", net};
  if (with_coil) {
    parts.push_back({coil, "ANP909", "HEAD_REC"});
    // Entries 1 and 3 of nets are the stored net and GND in the list above. Reordering that list
    // would connect the coil or R3 somewhere else.
    nets[1].pins.push_back(coil + ".1");
    nets[3].pins.push_back(coil + ".2");
    // The coil adds two names to the block's row that appear in no net of the netlist. The one
    // ending in _m is the winding node the lookup returns.
    row.insert(row.end(), {coil + "_xl", coil + "_m"});
  } else {
    parts.push_back({"R3", "1k", "R"});
    nets[1].pins.push_back("R3.1");
    nets[3].pins.push_back("R3.2");
  }
  CoilEngine e{circuit_of(parts, nets), {}, {}};
  e.options.input1 = "IN";
  e.options.input2 = "IN2";
  // This small circuit has no rail nets, so the record must not carry any supplies.
  e.options.supplies.clear();
  const std::vector<BlockSpec> table = {{std::nullopt, "all", row, {}, false}};
  auto built = BlockEngine::create(e.circuit, e.options, table, 1.0 / 48000.0);
  if (!built.ok()) ADD_FAILURE() << built.error();
  e.engine = std::move(built).take();
  return e;
}

TEST(ModelLookups, CoilWindingInABuiltEngine) {
  CoilEngine e = coil_engine(true);
  const auto w = coil_winding_lookup(e.engine.node_names, e.options);
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->net_node, e.circuit.nodes.at(st::COIL_LOOKUP_NET()));
  EXPECT_EQ(w->winding_node, e.circuit.nodes.at(st::COIL_LOOKUP_COIL() + "_m"));
  EXPECT_EQ(w->resistance, 5.0);
  // The resistance is read from the options at each lookup, under the coil's name. The change from
  // 5.0 to 12.5 therefore shows without building the engine again.
  e.options.resistances.insert_or_assign(st::COIL_LOOKUP_COIL(), 12.5);
  EXPECT_EQ(coil_winding_lookup(e.engine.node_names, e.options)->resistance, 12.5);
  EXPECT_FALSE(coil_winding_lookup(coil_engine(false).engine.node_names, e.options).has_value());
  // The winding node stays in this copy and only the net goes. With the engine without a coil
  // above, this shows that either name missing on its own is enough for an empty result.
  NodeMap no_net = e.engine.node_names;
  no_net.erase(st::COIL_LOOKUP_NET());
  EXPECT_FALSE(coil_winding_lookup(no_net, e.options).has_value());
}

TEST(ModelLookups, NetCollectionStopsAtTheFirstMissingName) {
  CoilEngine e = coil_engine(true);
  const NodeMap& nodes = e.engine.node_names;
  // The names are asked for in the reverse of their row order, so the result has to follow the
  // request and not the order of the nodes.
  const std::vector<std::string> names = {"IN2", "IN"};
  const auto got = net_nodes_next(names, nodes);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, (std::vector<std::size_t>{nodes.at("IN2"), nodes.at("IN")}));
  // Two names are unknown, but the error may mention only X1, the first one reached.
  const std::vector<std::string> missing = {"IN", "X1", "X2"};
  const auto err = net_nodes_next(missing, nodes);
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error(), "chýba net X1");
  // An empty request is a success with an empty list, not an error.
  EXPECT_TRUE(net_nodes_next({}, nodes)->empty());
}

TEST(ModelLookups, EngineNodeVoltageByName) {
  CoilEngine e = coil_engine(true);
  // 48 steps of 1/48000 s make 1 ms with the inputs held at 1.0 and 0.0.
  for (int i = 0; i < 48; ++i) e.engine.process(1.0, 0.0);
  const std::size_t in = e.circuit.nodes.at("IN");
  // If IN were still at zero, the next comparison would also pass for a lookup that returns 0.0
  // for every name.
  EXPECT_NE(e.engine.x[in], 0.0);
  EXPECT_EQ(e.engine.node_voltage("IN"), e.engine.x[in]);
  EXPECT_EQ(e.engine.node_voltage("GND"), 0.0);
  // An unknown name reads 0.0 just like ground, so a caller cannot detect a misspelt name from the
  // result.
  EXPECT_EQ(e.engine.node_voltage("NOPE"), 0.0);
}

TEST(FixedPrewarp, TenDistinctCapacitorsOfTheSwitchedEqualizer) {
  const auto rows = FIXED_PREWARP_CAPS();
  ASSERT_EQ(rows.size(), 10u);
  // The same five values occur twice, so the values alone cannot tell row 0 from row 5. The set of
  // names below is what proves ten different capacitors.
  const double nominal[] = {5.1e-9, 1e-8, 6.2e-10, 1e-8, 1.6e-10, 5.1e-9, 1e-8, 6.2e-10, 1e-8, 1.6e-10};
  std::set<std::string> names;
  const auto in = [](const CapList& caps, const std::string& name) {
    return std::any_of(caps.begin(), caps.end(), [&](const auto& c) { return c.first == name; });
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].second, nominal[i]);
    // Rows 0 to 2 must come from the mid list and rows 3 to 9 from the high list, so the order of
    // the table matters as well as its content.
    EXPECT_TRUE(in(i < 3 ? SWITCHED_EQ_MID_CAPS() : SWITCHED_EQ_HIGH_CAPS(), rows[i].first));
    names.insert(rows[i].first);
  }
  EXPECT_EQ(names.size(), 10u);
  EXPECT_EQ(FIXED_PREWARP_CAPS(), rows);
}

TEST(FixedPrewarp, ScalesForFiveAndAHalfKilohertz) {
  ModelOptions o;
  prewarp_table(o, 48000.0);
  ASSERT_EQ(o.capacitances.size(), 10u);
  for (const auto& [name, nominal] : FIXED_PREWARP_CAPS()) {
    SCOPED_TRACE(name);
    // The factor is w/tan(w) with w = 2*pi*5500/48000, about 0.71995. The tangent is about
    // 0.87698, which gives 0.82094. The comparison is exact, so even a change in rounding can fail
    // it.
    EXPECT_EQ(o.capacitances.at(name), nominal * 0.8209437160842106);
  }
  // At 22 kHz w is above 1.5 (w/tan(w) would be near zero or negative); rates that are not
  // positive give no factor either: the values stay nominal.
  for (double fs : {22000.0, 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(fs);
    // A new record for each rate keeps values written for an earlier rate from hiding a missing
    // write. A rate without a factor must still fill in the entries: 22000 gives w = pi/2, about
    // 1.571, which is over the limit of 1.5.
    ModelOptions p;
    prewarp_table(p, fs);
    for (const auto& [name, nominal] : FIXED_PREWARP_CAPS()) EXPECT_EQ(p.capacitances.at(name), nominal);
  }
}

}  // namespace
}  // namespace solver
