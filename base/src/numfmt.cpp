/*
 * Turns floating-point numbers into text with std::to_chars, which ignores the locale. The
 * shortest forms first reduce the value to bare digits and a decimal exponent, then lay these out
 * positionally or with an exponent. The forms with a given precision take the library's rounding
 * and adjust only the sign and the exponent's spelling.
 */
#include "base/src/numfmt.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace base {
namespace {

// Shortest round-trip digits of |v| (finite, non-zero) as a digit string and the decimal
// exponent of its first digit: v = 0.d1d2d3... * 10^(exp10 + 1).
template <class F>
void shortest_digits(F v, std::string& digits, int& exp10) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string s(buf, r.ptr);
  const auto e = s.find('e');
  std::string mant = s.substr(0, e);
  // For 4700 the text is "4.7e+03", which gives the digits "47" and exp10 = 3.
  exp10 = std::atoi(s.c_str() + e + 1);
  digits.clear();
  for (char c : mant)
    if (c != '.') digits.push_back(c);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

std::string non_finite(double v) {
  if (std::isnan(v)) return "NaN";
  return v < 0 ? "-inf" : "inf";
}

// Lays the digits out positionally.
std::string positional(const std::string& digits, int exp10, bool min_one_fraction) {
  std::string out;
  const int nd = static_cast<int>(digits.size());
  if (exp10 < 0) {
    out = "0.";
    // 0.001 has the digit "1" and exp10 = -3, so two zeros go between the point and the digit.
    out.append(static_cast<std::size_t>(-exp10 - 1), '0');
    out += digits;
  } else if (exp10 + 1 >= nd) {
    out = digits;
    // 4700 has two digits and exp10 = 3: four integer places need two more zeros.
    out.append(static_cast<std::size_t>(exp10 + 1 - nd), '0');
    if (min_one_fraction) out += ".0";
  } else {
    out = digits.substr(0, static_cast<std::size_t>(exp10 + 1));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(exp10 + 1));
  }
  return out;
}

std::string exponent_form(const std::string& digits, int exp10) {
  std::string out = digits.substr(0, 1);
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += 'e';
  out += std::to_string(exp10);
  return out;
}

template <class F>
std::string display_impl(F v, bool debug) {
  const double d = static_cast<double>(v);
  if (!std::isfinite(d)) return non_finite(d);
  // The sign bit is tested rather than v < 0, so negative zero keeps its minus.
  const std::string sign = std::signbit(v) ? "-" : "";
  if (v == 0) return sign + (debug ? "0.0" : "0");
  std::string digits;
  int exp10 = 0;
  // Passes v in its own type, not the widened d: 0.1f then gives the digit "1" instead of the
  // longer digits of its double value.
  shortest_digits(v, digits, exp10);
  const double a = std::fabs(d);
  if (debug && !(a >= 1e-4 && a < 1e16)) return sign + exponent_form(digits, exp10);
  return sign + positional(digits, exp10, debug);
}

std::string with_sign(std::string body, double v, bool plus_sign) {
  // A NaN never gets a plus, and negative zero counts as negative because the sign bit decides.
  if (plus_sign && !std::signbit(v) && !std::isnan(v)) return "+" + body;
  return body;
}

}  // namespace

std::string fmt_display(double v) { return display_impl(v, false); }
std::string fmt_display(float v) { return display_impl(v, false); }
std::string fmt_debug(double v) { return display_impl(v, true); }
std::string fmt_debug(float v) { return display_impl(v, true); }

std::string fmt_fixed(double v, int precision, bool plus_sign) {
  if (!std::isfinite(v)) return with_sign(non_finite(v), v, plus_sign);
  // The largest double has 309 integer digits, which leaves 91 bytes for sign, point and fraction.
  // A precision that does not fit yields "?".
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
  if (r.ec != std::errc()) return "?";
  return with_sign(std::string(buf, r.ptr), v, plus_sign);
}

std::string fmt_exp(double v) {
  if (!std::isfinite(v)) return non_finite(v);
  const std::string sign = std::signbit(v) ? "-" : "";
  if (v == 0) return sign + "0e0";
  std::string digits;
  int exp10 = 0;
  shortest_digits(v, digits, exp10);
  return sign + exponent_form(digits, exp10);
}

std::string fmt_exp(double v, int precision, bool plus_sign) {
  if (!std::isfinite(v)) return with_sign(non_finite(v), v, plus_sign);
  char buf[128];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, precision);
  if (r.ec != std::errc()) return "?";
  std::string s(buf, r.ptr);
  const auto e = s.find('e');
  // Reading the exponent as a number drops its padding and plus sign: "e-03" becomes "e-3" and
  // "e+04" becomes "e4".
  const int exp10 = std::atoi(s.c_str() + e + 1);
  return with_sign(s.substr(0, e) + "e" + std::to_string(exp10), v, plus_sign);
}

}  // namespace base
