// Networks of the 29-band board: the membership rule, the block tables and the per-network
// options, and lint checks of the generated board data (tools/board-gen) that each guard a
// design rule whose breach would fail silently in the simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "solver/generated/m11_stored.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/netlist.h"
#include "solver/src/lib/opamp_models.h"
#include "solver/src/lib/part_hash.h"
#include "solver/src/m11/band_data.h"
#include "solver/src/m11/board_networks.h"
#include "solver/src/value/value.h"

namespace solver {
namespace {

namespace st = skryte;

// Checks the rule that assigns parts to networks, then the tables and options of each network, and
// then walks the whole netlist for wiring and value rules. The helpers read one cached netlist and
// the circuit built from it, so names agree between tests. Members are found by subtracting a
// network's excluded list from the component list, and op-amps are recognised by having sections.
// Some tests lean on facts that others check, such as sorted excluded lists and unique references,
// so look at those failures first.
constexpr ModelVariant kVariants[] = {ModelVariant::Front, ModelVariant::Corrector, ModelVariant::Back};

// Parsed once, on first use, and kept until the program ends, so references into it, such as those
// comp returns, stay valid.
const Netlist& board() {
  static const Netlist n = parse_netlist(st::BOARD_NETLIST()).value();
  return n;
}

const Circuit& circuit() {
  static const Circuit c = build_circuit(board());
  return c;
}

// Nets of each component, from the pin map.
std::map<std::string, std::set<std::string>> nets_by_ref() {
  std::map<std::string, std::set<std::string>> out;
  // Keys read "ref.pin" and are cut at the last point, so "U1.A.3" belongs to U1.A. A component
  // without any connected pin gets no entry at all.
  for (const auto& [key, net] : board().pin_net) out[key.substr(0, key.rfind('.'))].insert(net);
  return out;
}

// Absent when the pin is on no net. Two absent results compare equal, so callers that compare nets
// must first make sure that one side is present.
std::optional<std::string> net_of(const std::string& ref, std::string_view pin) {
  return pin_net_name(board(), ref, pin);
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// The binary search relies on the excluded list being sorted, which
// ExcludedListsAreStableAndSorted checks. The result keeps the netlist's order, not the sorted
// one.
std::vector<std::string> members(ModelVariant v) {
  std::vector<std::string> out;
  const auto& ex = excluded_refs(v);
  for (const auto& c : board().components) {
    if (!std::binary_search(ex.begin(), ex.end(), c.ref)) out.push_back(c.ref);
  }
  return out;
}

// An unknown reference records a failure and yields an empty component, so the calling test can go
// on and report its other findings. If a reference occurred twice, the first entry would be
// returned.
const NetlistComponent& comp(const std::string& ref) {
  for (const auto& c : board().components) {
    if (c.ref == ref) return c;
  }
  ADD_FAILURE() << "no component " << ref;
  static const NetlistComponent none;
  return none;
}

// Pin numbers, as text, of one amplifier: + input, − input and output. They can be passed to
// net_of as they are.
struct Section {
  std::string in_p, in_m, out;
};

// The op-amp sections of a part, as the compiler wires them.
std::vector<Section> sections(const std::string& part) {
  // A part without op-amp sections gives an empty list, and the tests below use that emptiness to
  // tell op-amps from other parts.
  std::vector<Section> out;
  for (const OpampSection& s : opamp_sections(part_hash(part))) {
    out.push_back({std::string(s.p), std::string(s.m), std::string(s.o)});
  }
  return out;
}

// References the compiler folds into the externally compensated op-amps.
std::set<std::string> compensation_parts() {
  std::set<std::string> out;
  for (const CompensationGroup& g : find_compensation_caps(circuit())) out.insert(g.members.begin(), g.members.end());
  return out;
}

// --- the membership rule ---------------------------------------------------------------------

TEST(M11Networks, MembershipRuleOnASmallNetlist) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> allowed;
    std::vector<std::string> excluded;
  };
  // In the first case A has both pins on allowed nets, B also touches /N2, and C has no pins
  // connected, so B and C are left out, sorted although the text lists C first. In the second,
  // cutting the key at the first point would credit U1 with the net and exclude U1.A instead. In
  // the third, Z (0x5A) sorts before b (0x62).
  const Case cases[] = {
      {"a part on an allowed and a fixed net belongs; one on a foreign net and one on no net "
       "do not",
       "(x (components (comp (ref C)) (comp (ref B)) (comp (ref A)))"
       " (nets (net (name N1) (node (ref A) (pin 1)) (node (ref B) (pin 1)))"
       "       (net (name F) (node (ref A) (pin 2)))"
       "       (net (name /N2) (node (ref B) (pin 2)))))",
       {"F", "N1"},
       {"B", "C"}},
      {"a pin key with two points names the ref before the last one",
       "(x (components (comp (ref U1.A)) (comp (ref U1)))"
       " (nets (net (name N1) (node (ref U1.A) (pin 3)))))",
       {"N1"},
       {"U1"}},
      {"a ref in two entries is listed twice, sorted byte-wise",
       "(x (components (comp (ref b)) (comp (ref Z)) (comp (ref b))) (nets))",
       {},
       {"Z", "b", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto n = parse_netlist(c.text);
    ASSERT_TRUE(n.ok()) << n.error();
    EXPECT_EQ(refs_outside(n.value(), c.allowed), c.excluded);
  }
}

TEST(M11Networks, ExcludedListsAreStableAndSorted) {
  for (ModelVariant v : kVariants) {
    SCOPED_TRACE(static_cast<int>(v));
    const auto& a = excluded_refs(v);
    // Compares addresses: repeated calls must return the same list, so a reference such as the one
    // held in `members` stays good.
    EXPECT_EQ(&a, &excluded_refs(v));
    EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
    EXPECT_EQ(m11_variant_options(v).excluded, a);
  }
}

// --- block tables and options ----------------------------------------------------------------

TEST(M11Networks, BlockTables) {
  const auto& whole = m11_whole_board_table();
  // The front takes row 0 of the whole-board table and the corrector row 1, while the back has two
  // rows of its own.
  ASSERT_EQ(whole.size(), 4u);
  const auto& front = m11_block_table(ModelVariant::Front);
  ASSERT_EQ(front.size(), 1u);
  EXPECT_EQ(front[0].name, whole[0].name);
  EXPECT_EQ(front[0].nodes, whole[0].nodes);
  EXPECT_FALSE(front[0].slow);

  const auto& corr = m11_block_table(ModelVariant::Corrector);
  ASSERT_EQ(corr.size(), 1u);
  EXPECT_EQ(corr[0].name, whole[1].name);
  ASSERT_GE(corr[0].nodes.size(), 2u);
  // Order counts in the node list: a network's own input comes first and the second input, common
  // to the networks, comes next.
  EXPECT_EQ(corr[0].nodes[0], st::M11_CORRECTOR_IN());
  EXPECT_EQ(corr[0].nodes[1], st::M11_INPUT2());
  ASSERT_EQ(corr[0].loads.size(), 1u);
  EXPECT_EQ(corr[0].loads[0].node, st::M11_BACK_IN());
  // The load sits on the corrector's output, which is also the back's input node.
  EXPECT_EQ(corr[0].loads[0].resistance, 30000.0);
  EXPECT_EQ(corr[0].loads[0].target, "");
  EXPECT_FALSE(corr[0].slow);

  const auto& back = m11_block_table(ModelVariant::Back);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].nodes[0], st::M11_BACK_IN());
  EXPECT_EQ(back[0].nodes[1], st::M11_INPUT2());
  EXPECT_FALSE(back[0].slow);
  // Only the second back row is slow; DiodesOnlyInTheSlowBlock picks that row by its index.
  EXPECT_TRUE(back[1].slow);
  EXPECT_EQ(back[1].nodes, st::M11_LIST_4());
  for (ModelVariant v : kVariants) {
    for (const auto& row : m11_block_table(v)) EXPECT_FALSE(row.theta.has_value());
  }
}

TEST(M11Networks, OptionsDifferByNetwork) {
  const ModelOptions f = m11_variant_options(ModelVariant::Front);
  const ModelOptions c = m11_variant_options(ModelVariant::Corrector);
  const ModelOptions b = m11_variant_options(ModelVariant::Back);
  const struct {
    const char* name;
    const ModelOptions* o;
    std::string input1;
    double input_r;
    bool linearized;
  } cases[] = {
      {"front", &f, st::M11_INPUT1(), 100.0, true},
      {"corrector", &c, st::M11_CORRECTOR_IN(), 0.01, false},
      {"back", &b, st::M11_BACK_IN(), 0.01, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Each network is driven at its own first input: the front at the board input, the others at
    // the node where the network before them ends. Only the front has a source resistance of 100 Ω
    // and parts to linearise.
    EXPECT_EQ(k.o->input1, k.input1);
    EXPECT_EQ(k.o->input2, st::M11_INPUT2());  // shared by all three
    EXPECT_EQ(k.o->input_r, k.input_r);
    EXPECT_EQ(k.o->linearized.empty(), !k.linearized);
    EXPECT_TRUE(k.o->sw_topology);
    EXPECT_EQ(k.o->unlimited_opamps, st::M11_UNLIMITED_OPAMPS());
  }
  EXPECT_EQ(f.linearized, st::M11_LINEARIZED());
  EXPECT_NE(f.excluded, c.excluded);
  EXPECT_NE(c.excluded, b.excluded);
}

// --- lint of the generated board data ----------------------------------------------------------

TEST(M11BoardLint, EveryComponentBelongsToExactlyOneNetwork) {
  std::map<std::string, int> count;
  for (ModelVariant v : kVariants) {
    for (const auto& ref : members(v)) ++count[ref];
  }
  for (const auto& c : board().components) {
    SCOPED_TRACE(c.ref);
    // Indexing the map creates a 0 for a part that no network claimed, so an orphan fails here
    // just as a part counted twice does.
    EXPECT_EQ(count[c.ref], 1);
  }
  // Spot checks of the intended network of each role.
  const struct {
    const std::string ref;
    ModelVariant v;
  } roles[] = {{st::M11_LINEARIZED()[0], ModelVariant::Front},     {st::M11_FURTHER_POT(), ModelVariant::Front},
               {st::M11_FADERS()[0], ModelVariant::Corrector},     {st::M11_EQ_SWITCH(), ModelVariant::Corrector},
               {st::M11_BAND_CAPS()[71], ModelVariant::Corrector}, {st::M11_LEVEL_POT(), ModelVariant::Back}};
  for (const auto& r : roles) {
    SCOPED_TRACE(r.ref);
    // The tests above would still pass if two networks swapped parts; these entries tie known
    // parts to their network. Index 71 is the last of the 72 band capacitors.
    EXPECT_TRUE(contains(members(r.v), r.ref));
  }
}

TEST(M11BoardLint, RowsCoverTheirNetworkAndNameOnlyKnownNodes) {
  const auto nets = nets_by_ref();
  // These nets may be touched by parts of any network, so they are exempt from the coverage check
  // and must not appear in a row.
  const std::set<std::string> fixed = {st::M11_RAIL_POS(), st::M11_RAIL_NEG(), st::M11_FIXED_NET()};
  for (ModelVariant v : kVariants) {
    SCOPED_TRACE(static_cast<int>(v));
    std::vector<std::string> rows;
    // The rows of all blocks are joined before counting, so a node listed in both back blocks is
    // also caught as a duplicate.
    for (const auto& row : m11_block_table(v)) rows.insert(rows.end(), row.nodes.begin(), row.nodes.end());
    std::set<std::string> unique(rows.begin(), rows.end());
    EXPECT_EQ(unique.size(), rows.size()) << "a node named twice";
    for (const auto& name : rows) {
      EXPECT_EQ(fixed.count(name), 0u) << name << ": rails and GND are never listed";
      EXPECT_EQ(circuit().nodes.count(name), 1u) << name << ": unknown node";
    }
    for (const auto& ref : members(v)) {
      // at() throws for a part without nets, but the membership rule excludes such parts, so a
      // member should have an entry.
      for (const auto& net : nets.at(ref)) {
        if (!fixed.count(net)) {
          EXPECT_TRUE(unique.count(net)) << ref << " on " << net;
        }
      }
      const auto& c = comp(ref);
      for (const Section& s : sections(c.part)) {
        if (net_of(ref, s.out)) {
          // A section with a wired output has an internal node named after the part and its output
          // pin, for example U1_x7 for output pin 7 of U1. It is not a net of the netlist, so the
          // loop above cannot find it missing.
          EXPECT_TRUE(unique.count(ref + "_x" + s.out)) << ref << " section " << s.out;
        }
      }
    }
  }
}

TEST(M11BoardLint, NetNamesAreUniqueAndNeverInternalNodeNames) {
  // Internal node names that any component could get.
  std::set<std::string> internal;
  for (const auto& c : board().components) {
    // A component U1 reserves U1_xl, U1_e, U1_m and U1_x1 to U1_x14. Nodes are looked up by name,
    // so a net with one of these names could not be told from the internal node.
    for (const char* suffix : {"_xl", "_e", "_m"}) internal.insert(c.ref + suffix);
    for (int pin = 1; pin <= 14; ++pin) internal.insert(c.ref + "_x" + std::to_string(pin));
  }
  for (const auto& [net, pins] : board().net_pins) {
    EXPECT_EQ(internal.count(net), 0u) << net;
    EXPECT_FALSE(pins.empty()) << net;
  }
  // No name was given twice while numbering: the node count is one past the largest number.
  EXPECT_EQ(circuit().nodes.size(), circuit().node_count);
  // Net entries in the text are as many as distinct names.
  const std::string& text = st::BOARD_NETLIST();
  std::size_t entries = 0;
  // Counts in the raw text because entries with the same name would collapse into one key in the
  // parsed map. The space in the pattern keeps "(nets" from being counted.
  for (std::size_t at = text.find("(net "); at != std::string::npos; at = text.find("(net ", at + 1)) ++entries;
  EXPECT_EQ(entries, board().net_pins.size());
  // References are unique.
  std::set<std::string> refs;
  // The insertion reports false for a repeated reference. Lookups by reference, as in comp and
  // nets_by_ref, would mix up two parts with the same one.
  for (const auto& c : board().components) EXPECT_TRUE(refs.insert(c.ref).second) << c.ref;
}

TEST(M11BoardLint, ValuesAreUnitLetterTextsAndNoShorts) {
  for (const auto& c : board().components) {
    SCOPED_TRACE(c.ref);
    const std::uint64_t h = part_hash(c.part);
    if (h == part_hash("R") || h == part_hash("R_Potentiometer")) {
      // The unit letter takes the place of the decimal point, as in 4k7 for 4.7 kΩ, so a point in
      // the text is an error even if it would parse.
      EXPECT_EQ(c.value.find('.'), std::string::npos);
      const auto r = parse_resistance(c.value);
      ASSERT_TRUE(r.has_value()) << c.value;
      // A value of 0 would parse but short two nets together, so it must be strictly positive.
      EXPECT_GT(*r, 0.0);
    } else if (h == part_hash("C")) {
      const auto f = parse_capacitance(c.value);
      ASSERT_TRUE(f.has_value()) << c.value;
      EXPECT_GT(*f, 0.0);
    }
  }
}

TEST(M11BoardLint, StoredRefListsNameTheirParts) {
  const struct {
    const char* name;
    std::vector<std::string> refs;
    std::size_t count;
    const char* part;
    const char* value;
  } lists[] = {
      {"faders", st::M11_FADERS(), 29, "R_Potentiometer", nullptr},
      {"trims A", st::M11_TRIMS_A(), 29, "R_Potentiometer", nullptr},
      {"trims B", st::M11_TRIMS_B(), 29, "R_Potentiometer", nullptr},
      {"band capacitors", st::M11_BAND_CAPS(), 72, "C", nullptr},
      {"level pot", {st::M11_LEVEL_POT()}, 1, "R_Potentiometer", "47k"},
      {"further pot", {st::M11_FURTHER_POT()}, 1, "R_Potentiometer", nullptr},
      {"EQ switch", {st::M11_EQ_SWITCH()}, 1, "SW_SPDT", nullptr},
      {"linearised transistors", st::M11_LINEARIZED(), 2, "KC509", nullptr},
  };
  for (const auto& l : lists) {
    SCOPED_TRACE(l.name);
    // Stops the whole test on a wrong count, because the loops after this one index the same lists
    // up to their expected length.
    ASSERT_EQ(l.refs.size(), l.count);
    for (const auto& ref : l.refs) {
      const auto& c = comp(ref);
      EXPECT_EQ(c.part, l.part) << ref;
      // A null value means that the list does not fix one; only the level pot has to be 47k.
      if (l.value) {
        EXPECT_EQ(c.value, l.value) << ref;
      }
      // Pots and the switch have all three pins wired.
      if (std::string(l.part) != "C" && std::string(l.part) != "KC509") {
        for (const char* pin : {"1", "2", "3"}) EXPECT_TRUE(net_of(ref, pin)) << ref << "." << pin;
      }
    }
  }
  // The faders are one part: their setter maps a position onto the same share of every track.
  for (const auto& ref : st::M11_FADERS()) EXPECT_EQ(comp(ref).value, comp(st::M11_FADERS()[0]).value) << ref;
  // The band capacitors carry the nominal values of the band table, in index order.
  for (std::size_t i = 0; i < kBandCapCount; ++i) {
    const auto c = parse_capacitance(comp(st::M11_BAND_CAPS()[i]).value);
    ASSERT_TRUE(c.has_value()) << i;
    // Compares the ratio, since an absolute tolerance of 1e-12 would be a whole picofarad.
    EXPECT_NEAR(*c / BAND_CAPS[i], 1.0, 1e-12) << i;  // 470n reads 470·1e-9, not 4.7e-07
  }
}

TEST(M11BoardLint, CorrectorIsLinearAndItsOpAmpsUnlimited) {
  const auto& unlimited = st::M11_UNLIMITED_OPAMPS();
  const std::set<std::string> folded = compensation_parts();
  std::set<std::string> corrector_opamps;
  for (const auto& ref : members(ModelVariant::Corrector)) {
    const auto& c = comp(ref);
    SCOPED_TRACE(ref);
    const std::set<std::string> passive = {"R", "C", "R_Potentiometer", "SW_SPDT"};
    // Any other part type, such as a diode or a transistor, would make the corrector nonlinear.
    // Op-amps are let through here and checked against the unlimited list below.
    EXPECT_TRUE(passive.count(c.part) || !sections(c.part).empty()) << c.part;
    if (!sections(c.part).empty()) corrector_opamps.insert(ref);
    // No inductors in the bands: every capacitor of the corrector is a band capacitor (or a
    // compensation capacitor that becomes part of its op-amp), so prewarping moves the whole
    // band.
    if (c.part == "C") {
      EXPECT_TRUE(contains(st::M11_BAND_CAPS(), ref) || folded.count(ref));
    }
  }
  // Equality of the sets works both ways: a corrector op-amp missing from the stored list fails,
  // and so does a listed one that is not in the corrector.
  EXPECT_EQ(corrector_opamps, std::set<std::string>(unlimited.begin(), unlimited.end()));
  for (ModelVariant v : {ModelVariant::Front, ModelVariant::Back}) {
    for (const auto& ref : members(v)) EXPECT_FALSE(contains(unlimited, ref)) << ref;
  }
  for (const auto& ref : st::M11_LINEARIZED()) EXPECT_TRUE(contains(members(ModelVariant::Front), ref));
}

TEST(M11BoardLint, OpAmpSectionsAreWiredOrLeftOpen) {
  // A section is used (all three pins wired) or unused with its output unconnected; the
  // front and back networks hold at most 12 sections per block.
  std::map<ModelVariant, int> used, followers;
  for (ModelVariant v : kVariants) {
    for (const auto& ref : members(v)) {
      for (const Section& s : sections(comp(ref).part)) {
        // An unconnected output marks the section as unused, so its inputs are not checked and it
        // does not count towards the limits.
        if (!net_of(ref, s.out)) continue;
        EXPECT_TRUE(net_of(ref, s.in_p) && net_of(ref, s.in_m)) << ref << " section " << s.out;
        ++used[v];
        // A follower has its − input on the same net as its output. The output is known to be
        // wired here, so an absent input cannot match it.
        followers[v] += net_of(ref, s.in_m) == net_of(ref, s.out);
      }
    }
  }
  EXPECT_LE(used[ModelVariant::Front], 12);
  EXPECT_LE(used[ModelVariant::Back], 12);
  // A gyrator follower per band, and the summing amplifiers.
  EXPECT_EQ(followers[ModelVariant::Corrector], static_cast<int>(kBandCount));
  EXPECT_GT(used[ModelVariant::Corrector], static_cast<int>(kBandCount));
}

TEST(M11BoardLint, NamedNodesChainTheNetworks) {
  // Neighbouring networks share one node: what the front drives is the corrector's input, and what
  // the corrector drives is the back's input. If a name changed on one side only, the signal path
  // would be cut.
  EXPECT_EQ(m11_front_output_node(), st::M11_CORRECTOR_IN());
  EXPECT_EQ(m11_corrector_output_node(), st::M11_BACK_IN());
  const auto& front = m11_block_table(ModelVariant::Front)[0].nodes;
  EXPECT_TRUE(contains(front, st::M11_INPUT1()));
  EXPECT_TRUE(contains(front, st::M11_INPUT2()));
  EXPECT_TRUE(contains(front, m11_front_output_node()));
  EXPECT_TRUE(contains(m11_block_table(ModelVariant::Corrector)[0].nodes, m11_corrector_output_node()));
  const auto& back = m11_block_table(ModelVariant::Back);
  EXPECT_TRUE(contains(back[0].nodes, m11_output_pos_node()));
  EXPECT_TRUE(contains(back[0].nodes, m11_output_neg_node()));
  EXPECT_TRUE(contains(back[1].nodes, m11_clip_node()));
  // EQ switch: common on the corrector output; EQ off (position 0, pin 3) is the bypass from
  // the corrector input.
  EXPECT_EQ(net_of(st::M11_EQ_SWITCH(), "2"), m11_corrector_output_node());
  EXPECT_EQ(net_of(st::M11_EQ_SWITCH(), "3"), st::M11_CORRECTOR_IN());
  // Every fader: pin 1 on the cut side (a summing amplifier's + input), pin 3 on the boost
  // side (the same amplifier's − input); the first band's amplifier is fed from the corrector
  // input.
  const auto cut = net_of(st::M11_FADERS()[0], "1");
  // Needed before the search at the end: an absent net would equal the absent net of an unwired
  // resistor pin and could pass as a feed.
  ASSERT_TRUE(cut);
  for (const auto& f : st::M11_FADERS()) {
    SCOPED_TRACE(f);
    const auto p = net_of(f, "1"), m = net_of(f, "3");
    // Both pins must be wired, or the comparison below would accept a section whose inputs are
    // unconnected too.
    ASSERT_TRUE(p && m);
    bool between = false;
    for (const auto& c : board().components) {
      for (const Section& s : sections(c.part)) {
        // Polarity is part of the check: pin 1 must meet the + input and pin 3 the − input of the
        // same section. With the two swapped, boost and cut would change places.
        between |= net_of(c.ref, s.in_p) == p && net_of(c.ref, s.in_m) == m;
      }
    }
    EXPECT_TRUE(between) << "fader not between the inputs of one op-amp section";
  }
  bool fed = false;
  for (const auto& c : board().components) {
    if (c.part != "R") continue;
    const auto a = net_of(c.ref, "1"), b = net_of(c.ref, "2");
    // A resistor has no direction, so both ways round count. One match is enough.
    fed |= (a == st::M11_CORRECTOR_IN() && b == cut) || (b == st::M11_CORRECTOR_IN() && a == cut);
  }
  EXPECT_TRUE(fed) << "the cut side is not fed from the corrector input through a resistor";
}

TEST(M11BoardLint, DiodesOnlyInTheSlowBlock) {
  const auto& slow = m11_block_table(ModelVariant::Back)[1].nodes;
  const auto nets = nets_by_ref();
  int diodes = 0;
  for (const auto& c : board().components) {
    if (part_hash(c.part) != part_hash("D")) continue;
    ++diodes;
    for (const auto& net : nets.at(c.ref)) {
      // Besides the nodes of the slow row, a diode may touch only the fixed net; the rails are not
      // accepted here.
      EXPECT_TRUE(contains(slow, net) || net == st::M11_FIXED_NET()) << c.ref << " on " << net;
    }
  }
  // Without at least one diode found, the loop would pass without having checked anything, for
  // example after the part was renamed.
  EXPECT_GT(diodes, 0);
}

}  // namespace
}  // namespace solver
