// Bounded random-input tests of the netlist reader and the value parser: any text gives a
// result or an error, never a crash or a hang. The seed is printed; PELM_TEST_SEED repeats a run.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "base/src/env.h"
#include "base/src/white_space.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/netlist.h"
#include "solver/src/lib/sexpr.h"
#include "solver/src/value/value.h"

namespace solver {
namespace {

// The seed is printed in decimal and from_chars reads decimal, so the printed number can be passed
// back as it stands. Text that does not start with a digit keeps the default, because from_chars
// writes nothing when it fails. Each test seeds its own generator from here, so a test run alone
// sees the same cases. The standard distributions differ between library implementations, so a
// seed repeats a run only with the same library.
std::uint64_t test_seed() {
  std::uint64_t seed = 0x5eed2026;
  if (auto v = base::env_var("PELM_TEST_SEED")) {
    std::from_chars(v->data(), v->data() + v->size(), seed);
  }
  std::cout << "random-input seed: " << seed << " (set PELM_TEST_SEED to repeat)\n";
  return seed;
}

// Pieces that make the reader's branches likely: syntax, escapes, multi-byte white space,
// stray UTF-8 bytes, the netlist's keywords and unit letters.
const std::vector<std::string> kPieces = {
    "(",
    "(",
    "(",
    ")",
    ")",
    ")",
    "\"",
    "\\",
    " ",
    "\t",
    "\n",
    "\xC2\xA0",
    "\xE3\x80\x80",
    "\xE2\x80",
    "\xC2",
    "\xFF",
    "/",
    "a",
    "R1",
    "GND",
    "1",
    "2",
    "components",
    "comp",
    "ref",
    "value",
    "libsource",
    "part",
    "nets",
    "net",
    "name",
    "node",
    "pin",
    "B084D",
    "B082D",
    "L",
    "HEAD_PB",
    "4k7",
    "_x1",
};

// Joins 0 to max_pieces pieces, so the result may be empty and may be longer in bytes than
// max_pieces. A parenthesis stands three times in kPieces and is drawn three times as often as a
// keyword.
std::string random_text(std::mt19937_64& rng, std::size_t max_pieces) {
  std::uniform_int_distribution<std::size_t> count(0, max_pieces), pick(0, kPieces.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255), coin(0, 9);
  std::string s;
  for (std::size_t n = count(rng); n > 0; --n) {
    // One draw in ten is a raw byte, which may be NUL or half of a multi-byte character;
    // std::string keeps it in place.
    if (coin(rng) == 0) {
      s.push_back(static_cast<char>(byte(rng)));
    } else {
      s += kPieces[pick(rng)];
    }
  }
  return s;
}

// Well-formed netlist skeletons with random insertions, so the interpreter and the numbering
// see many successful parses too.
std::string random_netlist(std::mt19937_64& rng) {
  // The counts run from 0 to 5, so empty sections occur as well. An inserted text may hold
  // parentheses or quotes of its own, so a skeleton can still fail to parse.
  std::uniform_int_distribution<int> small(0, 5);
  std::string s = "(export (components";
  for (int i = small(rng); i > 0; --i)
    s += " (comp (ref " + random_text(rng, 2) + ") (libsource (part " + random_text(rng, 2) + ")))";
  s += ") (nets";
  for (int i = small(rng); i > 0; --i) {
    s += " (net (name " + random_text(rng, 2) + ")";
    for (int k = small(rng); k > 0; --k)
      s += " (node (ref " + random_text(rng, 1) + ") (pin " + random_text(rng, 1) + "))";
    s += ")";
  }
  return s + "))";
}

// Returns void because the ASSERT macros need it. A failed parse is an accepted outcome and ends
// the check; a successful one is counted in parsed and must then satisfy the rules on net names,
// pins and node numbers.
void check_netlist_text(const std::string& text, int& parsed) {
  auto root = read_sexpr(text);
  if (root.ok()) {
    ASSERT_TRUE(root->is_list());
  } else {
    // The list is closed: a new reader message has to be added here, or this test fails on it.
    const std::string& e = root.error();
    ASSERT_TRUE(e == "nevyvážená )" || e == "atóm mimo zoznamu" || e == "prázdny vstup") << e;
  }
  auto n = parse_netlist(text);
  if (!n.ok()) return;
  ++parsed;
  for (const auto& [net, keys] : n->net_pins) {
    // A net name is either empty or has no leading slash, and the two maps agree: a pin listed
    // under a net is also a key of pin_net.
    ASSERT_TRUE(net.empty() || net.front() != '/');
    for (const auto& k : keys) ASSERT_TRUE(n->pin_net.contains(k));
  }
  // take() moves the netlist out of n, so the checks that read n have to come first.
  const Circuit c = build_circuit(std::move(n).take());
  // Ground is node 0 even when the text names no GND net; at() throws if the entry is missing.
  ASSERT_EQ(c.nodes.at("GND"), 0u);
  for (const auto& [name, node] : c.nodes) ASSERT_LT(node, c.node_count) << name;
}

TEST(RandomInput, NetlistTextsGiveAResultOrAnError) {
  std::mt19937_64 rng(test_seed());
  int parsed = 0;
  for (int i = 0; i < 3000; ++i) {
    // Even cases are free text of up to 60 pieces, odd ones are skeletons, 1500 of each.
    const std::string text = (i % 2 == 0) ? random_text(rng, 60) : random_netlist(rng);
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << text);
    // An ASSERT in the helper only leaves the helper; this wrapper stops the loop at the first bad
    // case.
    ASSERT_NO_FATAL_FAILURE(check_netlist_text(text, parsed));
  }
  EXPECT_GT(parsed, 300);  // the skeletons reach the interpreter and the numbering
}

// A random tree printed with random quoting and separators reads back as the same tree.
struct Tree {
  // Selects the field that counts: items when true, atom when false. The other one is ignored by
  // print() and expect_same().
  bool list = false;
  std::string atom;
  std::vector<Tree> items;
};

// Depth 0 gives an atom, which ends the recursion; above it three draws in four give a list of 0
// to 4 items. From depth 5 there are at most 4^5 = 1024 atoms at the bottom.
Tree random_tree(std::mt19937_64& rng, int depth) {
  std::uniform_int_distribution<int> coin(0, 3), width(0, 4);
  Tree t;
  if (depth > 0 && coin(rng) != 0) {
    t.list = true;
    for (int i = width(rng); i > 0; --i) t.items.push_back(random_tree(rng, depth - 1));
  } else {
    t.atom = random_text(rng, 3);  // anything: print() quotes it when bare would not read back
  }
  return t;
}

// Tells whether an atom survives without quotes. Only a leading quote matters: a"b or a\b may stay
// bare and is expected back unchanged. White space is tested at each byte offset, so a multi-byte
// space is found at its first byte.
bool bare_ok(const std::string& a) {
  if (a.empty() || a.front() == '"') return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == '(' || a[i] == ')' || base::white_space_length(a, i) != 0) return false;
  }
  return true;
}

std::string print(const Tree& t, std::mt19937_64& rng) {
  static const std::vector<std::string> seps = {" ", "\t", "\n", "\xC2\xA0", "\xE2\x80\xA8", "  "};
  std::uniform_int_distribution<std::size_t> sep(0, seps.size() - 1);
  std::uniform_int_distribution<int> coin(0, 1);
  if (!t.list) {
    // Half of the atoms that could stay bare are quoted anyway, so both forms are read.
    if (bare_ok(t.atom) && coin(rng)) return t.atom;
    std::string q = "\"";
    for (char c : t.atom) {
      // Only the quote and the backslash are escaped, so a"b becomes "a\"b". Other bytes, line
      // breaks among them, go in raw.
      if (c == '"' || c == '\\') q.push_back('\\');
      q.push_back(c);
    }
    return q + "\"";
  }
  std::string s = "(";
  // A separator goes between items only; without it two bare atoms would read back as one.
  for (std::size_t i = 0; i < t.items.size(); ++i) s += (i ? seps[sep(rng)] : "") + print(t.items[i], rng);
  return s + ")";
}

// Compares the kind first, then the text or the item count, and indexes the items only once the
// counts agree.
void expect_same(const Tree& t, const Sexpr& e) {
  ASSERT_EQ(t.list, e.is_list());
  if (!t.list) {
    ASSERT_EQ(t.atom, e.text());
    return;
  }
  ASSERT_EQ(t.items.size(), e.items().size());
  for (std::size_t i = 0; i < t.items.size(); ++i) ASSERT_NO_FATAL_FAILURE(expect_same(t.items[i], e.items()[i]));
}

TEST(RandomInput, PrintedTreesReadBack) {
  std::mt19937_64 rng(test_seed());
  for (int i = 0; i < 1500; ++i) {
    Tree t = random_tree(rng, 5);
    t.list = true;  // the root is a list
    // random_tree may have returned an atom or an empty list; one added item gives the root some
    // content.
    if (t.items.empty()) t.items.push_back(random_tree(rng, 3));
    const std::string text = print(t, rng);
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << text);
    auto r = read_sexpr(text);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_NO_FATAL_FAILURE(expect_same(t, *r));
  }
}

// The pieces build numbers with unit letters, signs and exponents, besides inf and nan. The long
// run of nines exceeds a 64-bit integer, and a few digits after an e can exceed the range of a
// double.
const std::vector<std::string> kValuePieces = {"0",
                                               "1",
                                               "4",
                                               "7",
                                               "9",
                                               "k",
                                               "K",
                                               "M",
                                               "R",
                                               "u",
                                               "n",
                                               "p",
                                               "m",
                                               ".",
                                               "e",
                                               "E",
                                               "-",
                                               "+",
                                               "/",
                                               " ",
                                               "%",
                                               "inf",
                                               "nan",
                                               "x",
                                               "\xC2\xB5",
                                               "\xC2\xA0",
                                               "00000000000000000000",
                                               "99999999999999999999"};

TEST(RandomInput, ValueTextsGiveFiniteValuesOrNone) {
  std::mt19937_64 rng(test_seed());
  std::uniform_int_distribution<std::size_t> count(0, 8), pick(0, kValuePieces.size() - 1);
  std::size_t readings = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    for (std::size_t n = count(rng); n > 0; --n) text += kValuePieces[pick(rng)];
    SCOPED_TRACE(text);
    const auto r = parse_resistance(text);
    const auto c = parse_capacitance(text);
    const auto l = parse_inductance(text);
    // Only a resistance must also be above zero; the other two readings need only be finite.
    ASSERT_TRUE(!r || (std::isfinite(*r) && *r > 0.0));
    ASSERT_TRUE(!c || std::isfinite(*c));
    ASSERT_TRUE(!l || std::isfinite(*l));
    // A text adds 0 to 3 readings, one for each parser that accepts it.
    readings += r.has_value() + c.has_value() + l.has_value();
  }
  EXPECT_GT(readings, 1000u);  // the generator reaches the reading paths, not only rejections
}

}  // namespace
}  // namespace solver
