/*
 * Turns parameter values into display text and typed text back into values. The parsers trim
 * Unicode white space first, then read a number and clamp it, search for it or look it up. The
 * LEVEL law has no inverse formula here: its parser bisects the same function that its formatter
 * prints, so a change to the table or the trim moves both directions together.
 */
#include "plugins/pelm-v91/src/lib/value_texts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "base/src/ascii.h"
#include "base/src/numfmt.h"

namespace plugin {
namespace {

// Length in bytes of a white-space code point at the start (or, with `back`, the end) of s; 0 if none.
std::size_t space_len(std::string_view s, bool back) {
  // UTF-8 sequences, compared whole, so that a match takes off a complete character and not a part
  // of one.
  static constexpr std::string_view kMulti[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
      "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
      "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  if (s.empty()) return 0;
  const char c = back ? s.back() : s.front();
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (std::string_view m : kMulti) {
    if (s.size() >= m.size() && (back ? s.substr(s.size() - m.size()) : s.substr(0, m.size())) == m) return m.size();
  }
  return 0;
}

// Decimal text to f32 with an optional sign, "inf"/"infinity"/"nan" in any case; the whole
// text must be the number. Magnitudes beyond the f32 range read as infinity.
std::optional<float> parse_f32(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  // from_chars accepts a minus itself, so without this test "--5" would read as +5.
  if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
  float v = 0.0f;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (r.ptr != s.data() + s.size()) return std::nullopt;
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars reports both overflow and underflow; tell them apart by the value read as double.
    double d = 0.0;
    std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::general);
    v = std::fabs(d) > 1.0 ? std::numeric_limits<float>::infinity() : 0.0f;
  } else if (r.ec != std::errc()) {
    return std::nullopt;
  }
  return neg ? -v : v;
}

std::string signed_one_decimal(float v) {
  // A value such as -0.04 becomes plain zero here, so that it is not shown as a negative zero.
  if (std::fabs(v) < 0.05f) v = 0.0f;
  return base::fmt_fixed(static_cast<double>(v), 1, true);
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string_view trim_unicode(std::string_view s) {
  while (std::size_t n = space_len(s, false)) s.remove_prefix(n);
  while (std::size_t n = space_len(s, true)) s.remove_suffix(n);
  return s;
}

std::string format_band_db(float value) { return signed_one_decimal(value); }

std::optional<float> parse_band_db(std::string_view text) {
  std::string_view s = trim_unicode(text);
  while (ends_with(s, "dB")) s.remove_suffix(2);
  // "3 dB" leaves "3 " once the unit is off, hence the second trim.
  s = trim_unicode(s);
  const auto v = parse_f32(s);
  // NaN has to go before the clamp, which would pass it on; an infinity is accepted and ends at
  // -12 or 12.
  if (!v || std::isnan(*v)) return std::nullopt;
  return std::clamp(*v, -12.0f, 12.0f);
}

// Interpolates linearly between table entries, counted from the top. Position 0.5514 gives x =
// 8.972, so i = 8 and 1.20 + 0.972 * (-0.03 - 1.20) = 0.0044, which the trim brings to 0.
float fader_law_db(float position) {
  const float p = std::isnan(position) ? 0.0f : std::clamp(position, 0.0f, 1.0f);
  const float x = (1.0f - p) * 20.0f;
  const float fl = std::floor(x);
  std::size_t i = fl > 0.0f ? static_cast<std::size_t>(fl) : 0;  // saturating: negative gives 0
  // Position 0 gives x = 20; the cap at 19 keeps t[i + 1] on the last entry.
  i = std::min<std::size_t>(i, 19);
  const auto& t = LEVEL_FADER_TABLE;
  // Offset that puts 0.0 dB exactly at the default position 0.5514.
  constexpr float kTrim = -0.004439830780029297f;
  return t[i] + (x - static_cast<float>(i)) * (t[i + 1] - t[i]) + kTrim;
}

std::string format_level_db(float position) { return signed_one_decimal(fader_law_db(position)) + " dB"; }

std::optional<float> parse_level_db(std::string_view text) {
  const std::string_view s = trim_unicode(text);
  std::size_t n = 0;
  while (n < s.size() && ((s[n] >= '0' && s[n] <= '9') || s[n] == '+' || s[n] == '-' || s[n] == '.')) ++n;
  // Just the leading number counts: "-3.5 dB" reads as -3.5, and a text without one is refused.
  const auto target = parse_f32(s.substr(0, n));
  if (!target) return std::nullopt;
  float lo = 0.0f;
  float hi = 1.0f;
  // The law rises with position, so halving converges; a target beyond the table's range ends next
  // to 0 or 1.
  for (int k = 0; k < 30; ++k) {
    const float mid = (lo + hi) * 0.5f;
    if (*target > fader_law_db(mid)) lo = mid;
    else hi = mid;
  }
  return (lo + hi) * 0.5f;
}

std::string format_oversampling(std::int32_t value) {
  if (value < 1) return "OFF";
  static constexpr int kFactors[] = {1, 2, 4};
  return std::to_string(kFactors[std::min(value, 2)]) + "\xC3\x97";
}

std::optional<std::int32_t> parse_oversampling(std::string_view text) {
  std::string_view s = trim_unicode(text);
  if (base::equals_ascii_nocase(s, "off")) return 0;
  for (;;) {
    if (ends_with(s, "x")) s.remove_suffix(1);
    else if (ends_with(s, "\xC3\x97")) s.remove_suffix(2);
    else break;
  }
  s = trim_unicode(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  unsigned factor = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    factor = factor * 10 + static_cast<unsigned>(c - '0');
    // Stopping here keeps a long run of digits from overflowing the factor.
    if (factor > 255) return std::nullopt;
  }
  switch (factor) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    default: return std::nullopt;
  }
}

}  // namespace plugin
