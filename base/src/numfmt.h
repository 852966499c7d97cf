// Locale-independent number texts, in the forms the system's messages and value texts use:
//   fmt_display(v)      shortest round-trip digits, positional, no ".0" on integers ("1", "0.001")
//   fmt_debug(v)        shortest round-trip digits, positional with at least one fractional digit
//                       when 1e-4 <= |v| < 1e16 or v == 0 ("1.0", "0.001"), exponent otherwise ("1e-9")
//   fmt_fixed(v, p)     p digits after the point, correctly rounded ("0.50")
//   fmt_exp(v)          shortest round-trip digits in exponent form ("4.7e3", "1e0", "1e-9")
//   fmt_exp(v, p)       p digits after the point, exponent without padding or "+" ("3.70e-3")
// Non-finite values read "NaN", "inf" and "-inf". A plus_sign variant prefixes "+" on values
// that are not negative.
#pragma once

#include <string>

namespace base {

std::string fmt_display(double v);
std::string fmt_display(float v);
std::string fmt_debug(double v);
std::string fmt_debug(float v);
std::string fmt_fixed(double v, int precision, bool plus_sign = false);
std::string fmt_exp(double v);
std::string fmt_exp(double v, int precision, bool plus_sign = false);

}  // namespace base
