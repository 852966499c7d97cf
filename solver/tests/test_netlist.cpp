/*
 * Checks the netlist reader on text in memory and on files. Parsing runs through a table of cases:
 * show() flattens a result into one string, which is compared with the expected text, or the error
 * is compared instead. Two further tests cover the lookup from a pin to its net, and file input,
 * where a failure can also come from the system or from bytes that are not UTF-8.
 */
#include "solver/src/lib/netlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace solver {
namespace {

std::string source_path(const std::string& rel) { return std::string(PELM_SOURCE_DIR) + "/" + rel; }

// Components as "ref|value|part" and nets as "name: key key" sorted by name.
std::string show(const Netlist& n) {
  std::string s;
  for (const auto& c : n.components) s += c.ref + "|" + c.value + "|" + c.part + ";";
  std::vector<std::string> nets;
  for (const auto& [name, keys] : n.net_pins) {
    std::string line = name + ":";
    for (const auto& k : keys) line += " " + k;
    nets.push_back(line);
  }
  // Components keep their order in the document, but nets are sorted so that the iteration order
  // of net_pins cannot change the string.
  std::sort(nets.begin(), nets.end());
  // Each net starts with a space, so a netlist without components prints as " [N: B.2]", and a net
  // without pins as " [N1:]".
  for (const auto& l : nets) s += " [" + l + "]";
  return s;
}

struct Case {
  const char* name;
  const char* text;
  const char* expected;  // show() of the netlist, or the error
  bool ok;
};

TEST(Netlist, ParsesDocuments) {
  // In the second case ref has no atom and value holds a list, so the fields print as "||;". Its
  // net has no name and its node no ref, which leaves the pin key ".3". Among the errors, a
  // document with neither list reports part 1, so a missing components list takes precedence over
  // missing nets.
  const Case cases[] = {
      {"minimal document",
       "(export (components (comp (ref R1) (value 4k7) (libsource (part R)))) (nets (net (name /IN) (node (ref R1) (pin 1)))))",
       "R1|4k7|R; [IN: R1.1]", true},
      {"missing and malformed items are empty",
       "(x (components (comp (ref) (value (4k7))) (comp (libsource (lib D)))) (nets (net (node (pin 3)))))",
       "||;||; [: .3]", true},
      {"all leading slashes dropped", "(x (components) (nets (net (name //x)) (net (name //))))", " [:] [x:]", true},
      {"first match of each item counts",
       "(x (components (comp (ref A) (ref B) (value 1) (libsource (part P) (part Q)) (libsource (part Z)))) (nets))",
       "A|1|P;", true},
      {"later components and nets lists are ignored",
       "(x (nets (net (name N1))) (components (comp (ref A))) (components (comp (ref B))) (nets (net (name N2))))",
       "A||; [N1:]", true},
      {"other heads at every level are ignored",
       "(x (version D) (components (libpart (ref Z)) (comp (ref A) (fields (ref Q)))) (nets (code 1) (net (name N) (code 2) (node (ref A) (pin 1) (pintype in)))))",
       "A||; [N: A.1]", true},
      {"a later net of the same name replaces the pin list",
       "(x (components) (nets (net (name /N) (node (ref A) (pin 1))) (net (name N) (node (ref B) (pin 2)))))",
       " [N: B.2]", true},
      {"head of a sub-list matches exactly", "(x (components (comp (REF A) (Ref B))) (nets))", "||;", true},
      {"no components list", "(x (nets))", "netlist: časť 1", false},
      {"neither list", "(x (version D))", "netlist: časť 1", false},
      {"components only as an atom", "(components (nets))", "netlist: časť 1", false},
      {"no nets list", "(x (components))", "netlist: časť 2", false},
      {"reader errors pass unchanged", "(x (components) (nets)))", "nevyvážená )", false},
      {"empty text", "", "prázdny vstup", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_netlist(c.text);
    // A wrong outcome ends the whole test here, while a wrong text below fails only its own case
    // and the loop goes on.
    ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? show(*r) : r.error());
    EXPECT_EQ(r.ok() ? show(*r) : r.error(), c.expected);
  }
}

TEST(Netlist, PinOnTwoNetsEndsOnTheLaterOne) {
  auto r = parse_netlist(
      "(x (components) (nets (net (name A) (node (ref R1) (pin 1))) (net (name B) (node (ref R1) (pin 1)))))");
  ASSERT_TRUE(r.ok());
  // The lookup by pin and the pin lists can disagree: the later net wins the lookup, while the
  // earlier net still lists the pin.
  EXPECT_EQ(pin_net_name(*r, "R1", "1"), "B");
  EXPECT_EQ(r->net_pins.at("A"), std::vector<std::string>{"R1.1"});  // the key stays in A's list
  // A pin on no net gives nullopt, which stays distinct from the empty net name that the parser
  // accepts.
  EXPECT_EQ(pin_net_name(*r, "R1", "2"), std::nullopt);
}

TEST(Netlist, ReadsFiles) {
  auto r = read_netlist_file(source_path("solver/tests/data/opamp_stage.net"));
  ASSERT_TRUE(r.ok()) << r.error();
  // This has to stop the test on a mismatch, because the next lines index element 3.
  ASSERT_EQ(r->components.size(), 5u);
  EXPECT_EQ(r->components[3].ref, "U1");
  EXPECT_EQ(r->components[3].value, "quad op-amp");
  EXPECT_EQ(r->components[3].part, "B084D");
  EXPECT_EQ(r->net_pins.size(), 8u);
  EXPECT_EQ(pin_net_name(*r, "U1", "12"), "GND");

  auto missing = read_netlist_file(source_path("solver/tests/data/no_such.net"));
  ASSERT_FALSE(missing.ok());
  // The error is the system's own message for ENOENT, without the path. Its wording depends on the
  // platform, so it is taken from the library and not written out.
  EXPECT_EQ(missing.error(), std::generic_category().message(ENOENT));

  const std::string bad = testing::TempDir() + "not_utf8.net";
  // In UTF-8 the byte C3 must be followed by one from 80 to BF, and 28 is an opening parenthesis.
  // Read as plain text it would also leave the lists unbalanced, so the expected error shows that
  // the encoding is reported first. The temporary stream closes at the end of this statement, so
  // the file is complete before it is read.
  std::ofstream(bad, std::ios::binary) << "(x (components (comp (ref \xC3\x28))) (nets))";
  auto not_text = read_netlist_file(bad);
  ASSERT_FALSE(not_text.ok());
  EXPECT_EQ(not_text.error(), "netlist: súbor nie je text UTF-8");
  std::remove(bad.c_str());
}

}  // namespace
}  // namespace solver
