/*
 * Checks how the value texts of components turn into numbers. One table of texts goes through the
 * parsers for resistance, capacitance and inductance, first in the default locale and then under a
 * German one, where a decimal comma could slip in. The other tests call the unit-letter parser
 * directly, with the solver's tables and one of their own, and fix the wording of the error
 * message. Results are compared bit for bit, so expected values are written in the order of
 * operations the parser uses.
 */
#include "solver/src/value/value.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <optional>
#include <string>

namespace solver {
namespace {

// Chooses the parser, because the same letter can differ by component: M is mega in "1M5" for a
// resistor, but "1M" is no inductance.
enum class Kind { R, C, L };

struct Case {
  const char* name;
  Kind kind;
  std::string text;
  // Empty means that the text must be refused.
  std::optional<double> expected;
};

std::optional<double> parse(Kind k, const std::string& t) {
  switch (k) {
    case Kind::R: return parse_resistance(t);
    case Kind::C: return parse_capacitance(t);
    case Kind::L: return parse_inductance(t);
  }
  return std::nullopt;
}

// A resistance has to be positive and finite, while a capacitance may be negative and only has to
// be finite. The bytes C2 A0 are a no-break space in UTF-8, which is trimmed like ordinary white
// space. The micro sign row is split into two literals because a hexadecimal escape would
// otherwise take in the 7 that follows.
const Case kCases[] = {
    {"4k7", Kind::R, "4k7", 1e3 * (4.0 + 7.0 / 10.0)},
    {"rating after slash", Kind::R, "10k/1%", 10000.0},
    {"power rating after slash", Kind::R, "4k7/0.25W", 1e3 * (4.0 + 7.0 / 10.0)},
    {"R as the point", Kind::R, "0R47", 0.47},
    {"mega", Kind::R, "1M5", 1e6 * 1.5},
    {"upper-case K", Kind::R, "22K", 22000.0},
    {"plain ohms", Kind::R, "470", 470.0},
    {"exponent", Kind::R, "1e3", 1000.0},
    {"trimmed", Kind::R, " 100 \xC2\xA0", 100.0},
    {"leading zeros of the tail count", Kind::R, "4k07", 1e3 * (4.0 + 7.0 / 100.0)},
    {"empty", Kind::R, "", std::nullopt},
    {"point with a letter", Kind::R, "4.7k", std::nullopt},
    {"no digit before the letter", Kind::R, "R47", std::nullopt},
    {"letter in the tail", Kind::R, "4k7k", std::nullopt},
    {"slash first", Kind::R, "/4k7", std::nullopt},
    {"zero ohms", Kind::R, "0", std::nullopt},
    {"zero with a letter", Kind::R, "0R", std::nullopt},
    {"negative", Kind::R, "-10", std::nullopt},
    {"infinity", Kind::R, "inf", std::nullopt},
    {"nan", Kind::R, "nan", std::nullopt},
    {"overflowing exponent", Kind::R, "1e999", std::nullopt},
    {"overflowing digits with a letter", Kind::R, std::string(400, '9') + "k", std::nullopt},
    {"overflowing tail", Kind::R, "1k" + std::string(400, '9'), std::nullopt},
    {"hexadecimal is no number", Kind::R, "0x10", std::nullopt},
    {"decimal comma is no number", Kind::R, "4,7", std::nullopt},
    {"100n", Kind::C, "100n", 100.0 * 1e-9},
    {"2u2", Kind::C, "2u2", (2.0 + 2.0 / 10.0) * 1e-6},
    {"4p7", Kind::C, "4p7", (4.0 + 7.0 / 10.0) * 1e-12},
    {"milli", Kind::C, "1m", 0.001},
    {"surrounding white space", Kind::C, "\t 100n\n", 100.0 * 1e-9},
    {"unit suffix", Kind::C, "100nF", std::nullopt},
    {"micro sign", Kind::C,
     "4\xC2\xB5"
     "7",
     std::nullopt},
    {"two letters", Kind::C, "1u5n", std::nullopt},
    {"farads without letter", Kind::C, "47", 47.0},
    {"plain nanofarad", Kind::C, "1e-9", 1e-9},
    {"signed exponent form", Kind::C, "+2.2e-6", 2.2e-6},
    {"negative capacitance reads", Kind::C, "-1e-9", -1e-9},
    {"capacitance infinity", Kind::C, "-inf", std::nullopt},
    {"capacitance nan", Kind::C, "NaN", std::nullopt},
    {"10m", Kind::L, "10m", 0.01},
    {"220u", Kind::L, "220u", 220.0 * 1e-6},
    {"M is not mega for inductors", Kind::L, "1M", std::nullopt},
    {"inductance infinity", Kind::L, "infinity", std::nullopt},
};

TEST(Value, ParsesValueTexts) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.kind, c.text), c.expected);
  }
}

TEST(Value, TableOrderAndFirstOccurrence) {
  // multiplier * (whole + tail / 10^n) in this order: 4070 to the last bit of the formula.
  EXPECT_EQ(parse_value_with_unit("4k07", RESISTANCE_UNITS), 1e3 * (4.0 + 7.0 / 100.0));
  // Allows a few units in the last place, since the formula above need not round to exactly 4070.
  EXPECT_DOUBLE_EQ(*parse_value_with_unit("4k07", RESISTANCE_UNITS), 4070.0);
  // Only the first occurrence of a letter is tried: 1m2m fails on m, and no other row matches.
  EXPECT_EQ(parse_value_with_unit("1m2m", CAPACITANCE_UNITS), std::nullopt);
  // A table of the caller's own.
  const UnitLetter volts[] = {{'V', 1.0}, {'m', 1e-3}};
  // V has multiplier 1, so 2V5 is 1 * (2 + 5 / 10) = 2.5. The k on the next line is refused
  // because only the letters of the table passed in count.
  EXPECT_EQ(parse_value_with_unit("2V5", volts), 2.5);
  EXPECT_EQ(parse_value_with_unit("2k5", volts), std::nullopt);
}

// Value texts never pick up a decimal comma from the process locale.
TEST(Value, IgnoresTheNumericLocale) {
  // The name of the locale varies between systems; setlocale returns null and changes nothing if
  // it is not installed.
  const char* set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  if (set == nullptr) set = std::setlocale(LC_NUMERIC, "de_DE");
  if (set == nullptr) GTEST_SKIP() << "no German locale installed";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.kind, c.text), c.expected);
  }
  // The locale belongs to the whole process, so it is set back for the tests that run afterwards.
  std::setlocale(LC_NUMERIC, "C");
}

TEST(Value, ErrorMessage) {
  // The text is quoted as it was given, so an empty value still shows up as a pair of quotes.
  EXPECT_EQ(value_error("R7", "4.7k").message, "R7: hodnota '4.7k'");
  EXPECT_EQ(value_error("C3", "").message, "C3: hodnota ''");
}

}  // namespace
}  // namespace solver
