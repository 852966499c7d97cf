// Component values as printed on schematics: a unit letter in place of the decimal point
// (4k7 = 4700 ohms, 2u2 = 2.2e-6 F, 0R47 = 0.47 ohms), or a plain decimal number in base units
// (47, 1e-9). Letters are case-sensitive. The readers answer none for anything else, and for
// values that are not finite; parse_resistance also for values of zero or less, which would
// make infinite or negative conductances. Callers report none as value_error.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "base/src/result.h"

namespace solver {

struct UnitLetter {
  char letter;
  double multiplier;
};

// Rows are tried in order; the first letter that gives a reading wins.
inline constexpr std::array<UnitLetter, 4> CAPACITANCE_UNITS{{{'u', 1e-6}, {'n', 1e-9}, {'p', 1e-12}, {'m', 1e-3}}};
inline constexpr std::array<UnitLetter, 3> INDUCTANCE_UNITS{{{'m', 1e-3}, {'u', 1e-6}, {'n', 1e-9}}};
inline constexpr std::array<UnitLetter, 4> RESISTANCE_UNITS{{{'R', 1.0}, {'k', 1e3}, {'K', 1e3}, {'M', 1e6}}};

// For each row: the first occurrence of its letter splits the text into digits before (at least
// one) and digits after (possibly none); the value is multiplier * (whole + tail / 10^len).
// Without such a reading, the whole text as a decimal number (optional sign, point, exponent).
std::optional<double> parse_value_with_unit(std::string_view text, std::span<const UnitLetter> table);

// The text trimmed of white space, read with CAPACITANCE_UNITS.
std::optional<double> parse_capacitance(std::string_view text);
// The text trimmed of white space, read with INDUCTANCE_UNITS.
std::optional<double> parse_inductance(std::string_view text);
// The text cut at its first "/" (a rating or tolerance may follow), trimmed, read with
// RESISTANCE_UNITS; only values above zero are answered.
std::optional<double> parse_resistance(std::string_view text);

// The error "{ref}: hodnota '{value}'" for a value text that does not read.
base::Error value_error(std::string_view ref, std::string_view value);

}  // namespace solver
