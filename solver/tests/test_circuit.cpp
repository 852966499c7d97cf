/*
 * Turns netlist text into circuits and checks which number each node gets and how pins and inner
 * nodes are looked up afterwards. The text comes from a data file or from doc, circuit_of parses
 * and builds it, and the tests compare the name-to-number map and node_count with numbers worked
 * out by hand. The order under test is ground at 0, the other nets by byte value, one node per
 * op-amp section whose output pin is wired, then the inner nodes of inductors and coils. Other
 * tests write device terminals as bare numbers, so a change in this order shifts their
 * expectations too.
 */
#include "solver/src/lib/circuit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "solver/src/lib/part_hash.h"

namespace solver {
namespace {

// Opened in binary mode so that no line-end translation alters the text. A file that cannot be
// opened yields an empty string here, not a test failure.
std::string read_source(const std::string& rel) {
  std::ifstream in(std::string(PELM_SOURCE_DIR) + "/" + rel, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The ordered copy lets two circuits be compared, and printed on failure, without regard to the
// iteration order of the original map.
std::map<std::string, std::size_t> sorted(const Circuit& c) { return {c.nodes.begin(), c.nodes.end()}; }

// ADD_FAILURE is used because gtest's fatal assertions need a function that returns void.
Circuit circuit_of(const std::string& text) {
  auto n = parse_netlist(text);
  if (!n.ok()) ADD_FAILURE() << n.error();
  return build_circuit(std::move(n).take());
}

TEST(Circuit, NumbersNetsThenOpampSectionsThenInductors) {
  const Circuit c = circuit_of(read_source("solver/tests/data/opamp_stage.net"));
  // Nets sorted byte-wise; U1's sections 8 and 14 have unwired outputs; the inductor last.
  const std::map<std::string, std::size_t> expected{
      {"GND", 0},   {"A1", 1},    {"A2", 2},    {"B7", 3},     {"IN", 4},     {"N1", 5},     {"OUT", 6},
      {"SPARE", 7}, {"U1_x1", 8}, {"U1_x7", 9}, {"U2_x1", 10}, {"U2_x7", 11}, {"L1_xl", 12},
  };
  EXPECT_EQ(sorted(c), expected);
  // Ground counts as a node, so the highest number, 12, gives 13.
  EXPECT_EQ(c.node_count, 13u);
}

// The numbering depends neither on the order of the net lists nor on hash-map order.
TEST(Circuit, NumberingIsStableUnderNetOrder) {
  const std::string text = read_source("solver/tests/data/opamp_stage.net");
  const auto reference = sorted(circuit_of(text));
  const std::size_t nets_at = text.find("(nets");
  const std::string head = text.substr(0, nets_at);
  std::vector<std::string> nets;
  // The blank after "(net" keeps the search from matching the opening "(nets" itself.
  for (std::size_t at = text.find("(net ", nets_at); at != std::string::npos; at = text.find("(net ", at + 1)) {
    // Each net list ends before the next "(net " or at the last two closing parentheses.
    const std::size_t next = text.find("(net ", at + 1);
    nets.push_back(text.substr(at, (next == std::string::npos ? text.rfind("))") : next) - at));
  }
  // Guards the splitting above: the eight pieces are the nets numbered 0 to 7 in the previous
  // test. A bad split would shuffle fragments instead of whole nets.
  ASSERT_EQ(nets.size(), 8u);
  // The fixed seed makes a failing order come back on the next run. Each round shuffles the order
  // left by the round before.
  std::mt19937 rng(12345);
  for (int round = 0; round < 5; ++round) {
    std::shuffle(nets.begin(), nets.end(), rng);
    std::string shuffled = head + "(nets ";
    for (const auto& n : nets) shuffled += n + " ";
    // Closes the net list and the export form that head left open.
    shuffled += "))";
    SCOPED_TRACE(shuffled);
    EXPECT_EQ(sorted(circuit_of(shuffled)), reference);
  }
}

struct NumberCase {
  const char* name;
  std::string text;
  std::map<std::string, std::size_t> expected;
  // Kept apart from the map's size because the two can differ. In the last case the net L1_xl
  // takes 1 and the inductor's node of the same name takes 2, so the map has two names for three
  // nodes.
  std::size_t count;
};

std::string doc(const std::string& comps, const std::string& nets) {
  return "(export (components " + comps + ") (nets " + nets + "))";
}

// The slash case shows that the prefix is dropped before sorting: '/' is below 'I', so sorting the
// raw names would put /OUT ahead of IN. In the UTF-8 case 0xC5 follows 'z' (0x7A) only if bytes
// compare as unsigned.
TEST(Circuit, NumberingEdgeCases) {
  const std::string quad = std::string(part_text::kOpampQuad);
  const NumberCase cases[] = {
      {"byte order after the slash",
       doc("",
           "(net (name /OUT) (node (ref R1) (pin 1))) (net (name IN) (node (ref R1) (pin 2))) (net (name GND) (node (ref R2) (pin 1)))"),
       {{"GND", 0}, {"IN", 1}, {"OUT", 2}},
       3},
      {"upper case sorts before lower case",
       doc("", "(net (name a)) (net (name B)) (net (name A))"),
       {{"GND", 0}, {"A", 1}, {"B", 2}, {"a", 3}},
       4},
      {"no ground net", doc("", "(net (name X)) (net (name W))"), {{"GND", 0}, {"W", 1}, {"X", 2}}, 3},
      {"UTF-8 names sort by bytes",
       doc("", "(net (name \xC5\xBD)) (net (name Z)) (net (name z))"),
       {{"GND", 0}, {"Z", 1}, {"z", 2}, {"\xC5\xBD", 3}},
       4},
      {"all op-amp sections before any inductor node",
       doc("(comp (ref L9) (libsource (part L))) (comp (ref U3) (libsource (part " + quad + ")))",
           "(net (name N) (node (ref U3) (pin 14)) (node (ref L9) (pin 1)))"),
       {{"GND", 0}, {"N", 1}, {"U3_x14", 2}, {"L9_xl", 3}},
       4},
      {"coil nodes in order",
       doc("(comp (ref K1) (libsource (part HEAD_PB))) (comp (ref K2) (libsource (part HEAD_REC)))", ""),
       {{"GND", 0}, {"K1_xl", 1}, {"K1_e", 2}, {"K2_xl", 3}, {"K2_m", 4}},
       5},
      {"externally compensated and macro sections",
       doc("(comp (ref U5) (libsource (part MAA503))) (comp (ref U6) (libsource (part MA1458B))) "
           "(comp (ref U7) (libsource (part MAA501)))",
           "(net (name N) (node (ref U5) (pin 10)) (node (ref U6) (pin 7)) (node (ref U6) (pin 1)) (node (ref U7) (pin 6)))"),
       {{"GND", 0}, {"N", 1}, {"U5_x10", 2}, {"U6_x7", 3}, {"U7_x6", 4}},
       5},
      {"unknown part and a net named like an internal node",
       doc("(comp (ref U1) (libsource (part opamp4))) (comp (ref L1) (libsource (part L)))", "(net (name L1_xl))"),
       {{"GND", 0}, {"L1_xl", 2}},
       3},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Circuit circuit = circuit_of(c.text);
    EXPECT_EQ(sorted(circuit), c.expected);
    EXPECT_EQ(circuit.node_count, c.count);
  }
}

TEST(Circuit, PinNodeAndInternalNode) {
  const Circuit c = circuit_of(read_source("solver/tests/data/opamp_stage.net"));
  // R1.1 sits on IN (4) in the netlist; its two overrides name OUT (6) and A1 (1), so the result
  // tells which one was used.
  const std::vector<PinOverride> overrides{{"R1.1", "OUT"}, {"R1.1", "A1"}, {"R1.2", "NOWHERE"}};
  struct Case {
    const char* name;
    bool with_overrides;
    const char* ref;
    const char* pin;
    // nullopt means the pin has no node, which must stay distinct from 0, the ground node.
    std::optional<std::size_t> expected;
  };
  const Case cases[] = {
      {"netlist pin", false, "R1", "1", 4},
      {"first override wins", true, "R1", "1", 6},
      {"override to a net without a node", true, "R1", "2", std::nullopt},
      {"pin on no net", false, "U1", "8", std::nullopt},
      {"unknown component", true, "R9", "1", std::nullopt},
      {"ground pin", false, "C1", "2", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(c.pin_node(k.with_overrides ? std::span<const PinOverride>(overrides) : std::span<const PinOverride>(),
                         k.ref, k.pin),
              k.expected);
  }
  auto xl = c.internal_node("L1", "_xl");
  ASSERT_TRUE(xl.ok());
  EXPECT_EQ(*xl, 12u);
  // The lookup joins reference and suffix, and no L2_xl was numbered. The error carries the
  // component's reference.
  auto missing = c.internal_node("L2", "_xl");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "L2: chýba vnútorný uzol");
}

}  // namespace
}  // namespace solver
