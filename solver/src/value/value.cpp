#include "solver/src/value/value.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "base/src/white_space.h"

namespace solver {

namespace {

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A decimal number in the "C" form, whatever the process locale: optional sign, digits with an
// optional point, optional exponent, or the words for infinity and NaN (rejected later as not
// finite). Hexadecimal forms are not numbers here.
std::optional<double> read_decimal(std::string_view s) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return std::nullopt;  // "+-1"
  }
  if (s.empty()) return std::nullopt;
  double v = 0.0;
  const char* end = s.data() + s.size();
  const auto [ptr, ec] = std::from_chars(s.data(), end, v, std::chars_format::general);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return v;
}

}  // namespace

std::optional<double> parse_value_with_unit(std::string_view text, std::span<const UnitLetter> table) {
  for (const UnitLetter& row : table) {
    const std::size_t at = text.find(row.letter);
    if (at == std::string_view::npos) continue;
    const std::string_view head = text.substr(0, at);
    const std::string_view tail = text.substr(at + 1);
    if (head.empty() || !all_digits(head) || !all_digits(tail)) continue;
    const auto whole = read_decimal(head);
    if (!whole) continue;
    double frac = 0.0;
    if (!tail.empty()) {
      const auto digits = read_decimal(tail);
      if (!digits) continue;
      frac = *digits / std::pow(10.0, static_cast<double>(tail.size()));
    }
    // Very long digit strings overflow to inf (and inf / inf is NaN).
    const double v = row.multiplier * (*whole + frac);
    if (!std::isfinite(v)) return std::nullopt;
    return v;
  }
  const auto v = read_decimal(text);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::optional<double> parse_capacitance(std::string_view text) {
  return parse_value_with_unit(base::trim_white_space(text), CAPACITANCE_UNITS);
}

std::optional<double> parse_inductance(std::string_view text) {
  return parse_value_with_unit(base::trim_white_space(text), INDUCTANCE_UNITS);
}

std::optional<double> parse_resistance(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash != std::string_view::npos) text = text.substr(0, slash);
  const auto v = parse_value_with_unit(base::trim_white_space(text), RESISTANCE_UNITS);
  if (!v || !(*v > 0.0)) return std::nullopt;
  return v;
}

base::Error value_error(std::string_view ref, std::string_view value) {
  std::string msg(ref);
  msg.append(": hodnota '").append(value).append("'");
  return base::err(std::move(msg));
}

}  // namespace solver
