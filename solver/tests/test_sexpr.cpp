/*
 * Feeds texts to read_sexpr and compares the result, either the tree printed back by show() or the
 * error message, with literal expectations. show() quotes an atom only when it is empty or holds a
 * character outside a small plain set, so the expected strings show where atoms begin and end but
 * not whether the input quoted them. Further tests take nesting far past what recursion could
 * survive, and look up children of one parsed list with sexpr_find and sexpr_value.
 */
#include "solver/src/lib/sexpr.h"

#include <gtest/gtest.h>

#include <string>

namespace solver {
namespace {

// Bare atoms print as they are when that reads back the same; others are quoted.
std::string show(const Sexpr& e) {
  if (e.is_atom()) {
    const std::string& t = e.text();
    // An empty atom counts as not bare, otherwise it would print as nothing and vanish between its
    // neighbours.
    bool bare = !t.empty();
    for (char c : t)
      bare = bare &&
             ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.');
    if (bare) return t;
    std::string q = "\"";
    for (char c : t) {
      // Without the extra backslash an atom such as a"b would print as "a"b", which no longer
      // reads back as one atom.
      if (c == '"' || c == '\\') q.push_back('\\');
      q.push_back(c);
    }
    return q + "\"";
  }
  std::string s = "(";
  // Recurses once per level, so it suits shallow trees only; the deep nesting test walks its tree
  // with a loop instead.
  for (std::size_t i = 0; i < e.items().size(); ++i) s += (i ? " " : "") + show(e.items()[i]);
  return s + ")";
}

struct ReadCase {
  const char* name;
  std::string text;
  std::string expected;  // printed tree, or the error message
  bool ok;
};

TEST(Sexpr, ReadsAndRejectsTexts) {
  const ReadCase cases[] = {
      {"two atoms", "(a b)", "(a b)", true},
      {"nested list and quoted atom", "(a (b c) \"d e\")", "(a (b c) \"d e\")", true},
      {"quote keeps parentheses", "(x \"(a b)\")", "(x \"(a b)\")", true},
      {"escaped quote", "(x \"a\\\"b\")", "(x \"a\\\"b\")", true},
      {"no escape letters", "(x \"a\\nb\")", "(x anb)", true},
      {"quote inside bare atom", "(a b\"c)", "(a \"b\\\"c\")", true},
      {"bare atom ends at parenthesis", "(a(b)c)", "(a (b) c)", true},
      {"empty root", "()", "()", true},
      {"last complete list wins", "(a) (b)", "(b)", true},
      {"unclosed list after a complete one", "(a) (b", "(a)", true},
      {"unterminated quote inside open list", "(a) (b \"c d", "(a)", true},
      {"trailing backslash in quote", "(a \"b\\", "prázdny vstup", false},
      {"tab, line feed, carriage return", "(a\tb\nc\rd)", "(a b c d)", true},
      {"no-break and ideographic space",
       "(a\xC2\xA0"
       "b\xE3\x80\x80"
       "c)",
       "(a b c)", true},
      {"next line and hair space",
       "(a\xC2\x85"
       "b\xE2\x80\x8A"
       "c\xE2\x81\x9F"
       "d)",
       "(a b c d)", true},
      {"not white space: U+200B",
       "(a\xE2\x80\x8B"
       "b)",
       "(\"a\xE2\x80\x8B"
       "b\")",
       true},
      {"control character is an atom character",
       "(a\x01"
       "b)",
       "(\"a\x01"
       "b\")",
       true},
      {"UTF-8 atom",
       "(ref \xC5\xBD"
       "1)",
       "(ref \"\xC5\xBD"
       "1\")",
       true},
      {"empty quoted atom", "(\"\")", "(\"\")", true},
      {"atom after list", "(a)b", "atóm mimo zoznamu", false},
      {"atom before list", "x (a)", "atóm mimo zoznamu", false},
      {"quoted atom outside", "\"x\" (a)", "atóm mimo zoznamu", false},
      {"unbalanced close", "(a))", "nevyvážená )", false},
      {"close first", ")", "nevyvážená )", false},
      {"empty text", "", "prázdny vstup", false},
      {"white space only", " \t\n\xC2\xA0", "prázdny vstup", false},
      {"only unclosed lists", "(a (b", "prázdny vstup", false},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_sexpr(c.text);
    // An assertion rather than an expectation, because the lines below read the tree or the error
    // according to c.ok and need r to be in that state.
    ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? show(*r) : r.error());
    if (c.ok) {
      EXPECT_TRUE(r->is_list());
      EXPECT_EQ(show(*r), c.expected);
    } else {
      EXPECT_EQ(r.error(), c.expected);
    }
  }
}

TEST(Sexpr, QuotedAndBareAtomsAreTheSame) {
  auto a = read_sexpr("(ref R1)");
  auto b = read_sexpr("(\"ref\" \"R1\")");
  ASSERT_TRUE(a.ok() && b.ok());
  // Quoting leaves no trace in the tree: both sides print as (ref R1).
  EXPECT_EQ(show(*a), show(*b));
}

// Two hundred thousand levels overflow the stack of a recursive reader or destructor.
TEST(Sexpr, DeepNestingReadsAndFreesWithoutRecursion) {
  constexpr std::size_t kDepth = 200'000;
  const std::string closed = std::string(kDepth, '(') + "x" + std::string(kDepth, ')');
  {
    auto r = read_sexpr(closed);
    ASSERT_TRUE(r.ok());
    // Points into the tree that r owns, so the walk has to finish before r is moved from.
    const Sexpr* e = &*r;
    // Starts at 1 because the root is itself a list. The loop then descends kDepth - 1 times and
    // stops at the list whose first element is the atom x.
    std::size_t depth = 1;
    while (e->items().front().is_list()) {
      e = &e->items().front();
      ++depth;
    }
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(e->items().front().text(), "x");
    Sexpr moved = std::move(*r);  // moving and move-assigning a deep tree are shallow too
    moved = Sexpr::list();
  }
  // The deep lists never close here, so the complete (b) inside them is lost with them and the
  // earlier (a) is the result. That result is shallow, which makes show() usable on it.
  auto open = read_sexpr("(a) " + std::string(kDepth, '(') + "(b)");
  ASSERT_TRUE(open.ok());
  EXPECT_EQ(show(*open), "(a)");
}

TEST(Sexpr, FindAndValue) {
  // ref occurs twice on purpose: the first has a list where the value would be, so the lookup
  // gives no value even though (ref R2) follows.
  auto r = read_sexpr("(comp x (value) (ref (R1)) (ref R2) () (part P1 extra) (part P2))");
  ASSERT_TRUE(r.ok());
  const Sexpr& comp = *r;
  struct Case {
    const char* name;
    const char* head;
    bool found;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"head only", "value", true, std::nullopt},
      {"list as second element stops the search", "ref", true, std::nullopt},
      {"later elements ignored, first match counts", "part", true, "P1"},
      {"no match", "libsource", false, std::nullopt},
      {"an atom child is no match", "x", false, std::nullopt},
      {"case matters", "Part", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Found and valued are checked apart, since (value) is a match that has no second element to
    // return.
    EXPECT_EQ(sexpr_find(comp, c.head) != nullptr, c.found);
    EXPECT_EQ(sexpr_value(comp, c.head), c.value);
  }
  // An atom has no children to search, so even one whose text equals the head gives a null pointer
  // and no value.
  const Sexpr atom = Sexpr::atom("part");
  EXPECT_EQ(sexpr_find(atom, "part"), nullptr);
  EXPECT_EQ(sexpr_value(atom, "part"), std::nullopt);
}

}  // namespace
}  // namespace solver
