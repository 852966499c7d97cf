/*
 * Checks that the two built-in parameter sets, their text form and the two text parsers agree with
 * each other. Hand-typed records serve as the expected values, so an error in the built-in text
 * cannot hide behind itself. The larger tests take set B's text, reshape it line by line and
 * require the parser to give back the same record, while a smaller table probes single lines
 * through the map parser. The last tests cover a decimal-comma locale and the fatal exit on a
 * missing key.
 */
#include "trafo/src/transformer_params.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

using trafo::TransformerParams;

// Set B, written by hand from the reference table (not from the built-in text).
TransformerParams set_b() {
  TransformerParams p;
  p.n1 = 3.131711e+03;
  p.ratio = 9.026709e-01;
  p.ae = 3.240000e-05;
  p.le = 8.860000e-02;
  p.lg = 9.900000e-06;
  p.rp = 2.455348e+02;
  p.rsec = 3.793627e+02;
  p.rl = 1.466667e+04;
  p.llk = 6.744129e-02;
  p.cs = 1.926818e-10;
  p.rc = 2.582303e+06;
  p.rs = 2.000000e+02;
  p.ms = 1.174443e+06;
  p.a = 9.011723e-01;
  p.k = 3.497333e+00;
  p.c = 6.314058e-02;
  return p;
}

// Expected record for selector false. The values of ae, le and rs equal those in set B, so a
// mix-up between the sets shows only in the other fields.
TransformerParams set_a() {
  TransformerParams p;
  p.n1 = 6.980798e+03;
  p.ratio = 1.240000e+01;
  p.ae = 3.240000e-05;
  p.le = 8.860000e-02;
  p.lg = 1.051695e-05;
  p.rp = 1.220000e+03;
  p.rsec = 2.075760e+03;
  p.rl = 5.664842e+05;
  p.llk = 3.350986e-01;
  p.cs = 1.021072e-12;
  p.rc = 1.283081e+07;
  p.rs = 2.000000e+02;
  p.ms = 5.781703e+05;
  p.a = 7.820252e-01;
  p.k = 6.249882e-01;
  p.c = 1.154868e-01;
  return p;
}

// Equality is expected to the last bit, with no tolerance: the literals above must carry the same
// digits as the built-in text to yield the same doubles.
TEST(TransformerParams, BuiltInSetsMatchTheTable) {
  EXPECT_EQ(trafo::transformer_params(true), set_b());
  EXPECT_EQ(trafo::transformer_params(false), set_a());
}

TEST(TransformerParams, BuiltInTextsAreSixteenKeyLinesInRecordOrder) {
  const char* keys[] = {"n1",  "ratio", "ae", "le", "lg", "rp", "rsec", "rl",
                        "llk", "cs",    "rc", "rs", "ms", "a",  "k",    "c"};
  for (bool sel : {false, true}) {
    SCOPED_TRACE(sel ? "set B" : "set A");
    const std::string text(trafo::transformer_params_text(sel));
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::size_t pos = 0;
    for (const char* key : keys) {
      const std::size_t lf = text.find('\n', pos);
      // Must be fatal: with npos, the step to lf + 1 would wrap to 0 and the next key would be
      // compared with the first line again.
      ASSERT_NE(lf, std::string::npos);
      const std::string line = text.substr(pos, lf - pos);
      const std::string head = std::string(key) + " = ";
      // Searching backwards from position 0 can match only at the line start. Including " = " in
      // the head keeps key "c" from accepting a "cs" line.
      ASSERT_EQ(line.rfind(head, 0), 0u) << line;
      // d.dddddde+dd
      const std::string v = line.substr(head.size());
      // One digit, the point, six decimals, 'e', a sign and two exponent digits make 12
      // characters, which puts 'e' at index 8 and the sign at index 9.
      ASSERT_EQ(v.size(), 12u) << line;
      EXPECT_EQ(v[1], '.');
      EXPECT_EQ(v[8], 'e');
      EXPECT_TRUE(v[9] == '+' || v[9] == '-') << line;
      pos = lf + 1;
    }
    // Ending exactly at the text's end proves that no further line follows the last key.
    EXPECT_EQ(pos, text.size());
  }
}

// Set B's text rewritten line by line by fn.
std::string rewrite_b(std::string (*fn)(const std::string& line, std::size_t index)) {
  const std::string text(trafo::transformer_params_text(true));
  std::string out;
  std::size_t pos = 0;
  std::size_t index = 0;
  while (pos < text.size()) {
    const std::size_t lf = text.find('\n', pos);
    out += fn(text.substr(pos, lf - pos), index++);
    pos = lf + 1;
  }
  return out;
}

// Puts c first and n1 last, to show that the parser does not rely on record order.
std::string reversed_b() {
  const std::string text(trafo::transformer_params_text(true));
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t lf = text.find('\n', pos);
    lines.push_back(text.substr(pos, lf - pos));
    pos = lf + 1;
  }
  std::string out;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) out += *it + "\n";
  return out;
}

TEST(TransformerParams, TextVariantsReadToTheSameRecord) {
  struct Case {
    const char* name;
    std::string text;
  };
  const std::string b(trafo::transformer_params_text(true));
  const Case cases[] = {
      {"keys in reverse order", reversed_b()},
      {"comments, blank lines and carriage returns",
       "# output transformer, set B\n\n" + rewrite_b([](const std::string& l, std::size_t i) {
         // Odd lines gain a trailing comment that itself contains '=', which must not disturb the
         // value. Each line is then followed by an empty one holding just a carriage return.
         return l + (i % 2 ? "   # note = 7\r\n" : "\r\n") + "\r\n";
       })},
      {"extra keys are accepted", "gain = 4\nn0 = 1e9\n" + b + "zz = -1\n"},
      {"last line without a line feed", b.substr(0, b.size() - 1)},
      {"whitespace around key and value", rewrite_b([](const std::string& l, std::size_t) {
         const std::size_t eq = l.find(" = ");
         return "\t " + l.substr(0, eq) + " \t=\t " + l.substr(eq + 3) + "  \n";
       })},
      {"no spaces around =", rewrite_b([](const std::string& l, std::size_t) {
         const std::size_t eq = l.find(" = ");
         return l.substr(0, eq) + "=" + l.substr(eq + 3) + "\n";
       })},
      {"non-number n1 is ignored, a later n1 supplies it", "n1 = abc\nn1 = 3.1e3x\n" + b},
      {"a repeated key replaces the earlier value", "n1 = 1.0\nc = 0.5\n" + b},
      {"lines without = are skipped", "just words\n" + b + "n1 3.0\n"},
      {"a value hidden behind # is not a number", "n1 = # 5\n" + b},
      {"plain decimals and a leading +", rewrite_b([](const std::string& l, std::size_t i) {
         // 3131.711 and 3.131711e+03 denote the same decimal number, so correct rounding gives the
         // identical double and exact comparison still holds.
         return i == 0 ? std::string("n1 = +3131.711\n") : l + "\n";
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trafo::parse_transformer_params(c.text), set_b());
  }
}

TEST(TransformerParams, MapKeepsTheLastReadableValue) {
  struct Case {
    const char* name;
    const char* text;
    const char* key;
    // When false, the key must be absent from the map altogether, and value is not looked at.
    bool present;
    double value;
  };
  const Case cases[] = {
      {"later line wins", "x = 1\nx = 2\n", "x", true, 2.0},
      {"unreadable later line keeps the earlier", "x = 1\nx = two\n", "x", true, 1.0},
      {"empty value", "x =\n", "x", false, 0.0},
      {"double sign", "x = +-1\n", "x", false, 0.0},
      {"comma is not a decimal point", "x = 1,5\n", "x", false, 0.0},
      {"trailing text", "x = 1.5 V\n", "x", false, 0.0},
      {"hex is not decimal", "x = 0x10\n", "x", false, 0.0},
      {"key with inner space", "a b = 3\n", "a b", true, 3.0},
      {"second = belongs to the value", "x = 1 = 2\n", "x", false, 0.0},
      {"exponent form", "x = -2.5E-3\n", "x", true, -2.5e-3},
      {"comment only", "# x = 1\n", "x", false, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto map = trafo::parse_transformer_param_map(c.text);
    const auto it = map.find(c.key);
    ASSERT_EQ(it != map.end(), c.present);
    if (c.present) {
      EXPECT_EQ(it->second, c.value);
    }
  }
}

TEST(TransformerParams, DecimalCommaLocaleDoesNotChangeTheReading) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because the string setlocale returns may be overwritten by the next setlocale call.
  const std::string saved = old ? old : "C";
  // The same locale is spelled differently across systems, so both names are tried. A failed call
  // changes nothing, hence the skip needs no restore.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr && std::setlocale(LC_NUMERIC, "de_DE.utf8") == nullptr) {
    GTEST_SKIP() << "no de_DE locale on this machine";
  }
  const auto map = trafo::parse_transformer_param_map("x = 1.5\ny = 1,5\n");
  const TransformerParams b = trafo::transformer_params(true);
  // Restored before any assertion, since a failing ASSERT returns at once and would leave the
  // comma locale set for later tests.
  std::setlocale(LC_NUMERIC, saved.c_str());
  ASSERT_EQ(map.count("x"), 1u);
  EXPECT_EQ(map.at("x"), 1.5);
  EXPECT_EQ(map.count("y"), 0u);
  EXPECT_EQ(b, set_b());
}

using TransformerParamsDeathTest = ::testing::Test;

TEST_F(TransformerParamsDeathTest, MissingKeyIsFatalAndNamesTheKey) {
  // The threadsafe style re-runs the test binary for each death check instead of continuing in a
  // bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string without_k;
  const std::string b(trafo::transformer_params_text(true));
  std::size_t pos = 0;
  while (pos < b.size()) {
    const std::size_t lf = b.find('\n', pos);
    const std::string line = b.substr(pos, lf - pos + 1);
    // Drops just the k line; the line feed is kept in each copied line so the rest stays well
    // formed.
    if (line.rfind("k = ", 0) != 0) without_k += line;
    pos = lf + 1;
  }
  EXPECT_DEATH((void)trafo::parse_transformer_params(without_k), "params.txt: chýba `k`");
  // A k line whose value is entirely a comment counts as missing, just like no line at all.
  EXPECT_DEATH((void)trafo::parse_transformer_params("k = # 3\n" + without_k), "params.txt: chýba `k`");
  // With every key absent, the message names n1, the first in record order.
  EXPECT_DEATH((void)trafo::parse_transformer_params(""), "params.txt: chýba `n1`");
}

}  // namespace
