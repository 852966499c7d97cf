/*
 * Decodes and encodes UTF-8 and lowercases text by code point, using sorted tables from the
 * included .inc file. to_lower_full() decodes its input, maps each code point through
 * simple_lower() or one of two special cases, and appends the result with append_utf8().
 * Ill-formed bytes travel as kInvalidByte markers and are copied unchanged from the source, so
 * lowercasing does not lose them.
 */
#include "pelm-common/src/preset/detail/unicode.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace common::detail {
namespace {

// Code points first, first + step, ... up to last, which share one offset to their lowercase. A
// run {0x100, 0x12E, +1, 2} would map 0x100 to 0x101 and leave 0x101 as it is.
struct LowerRun {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::uint32_t step;
};
struct CodeRange {
  char32_t first;
  char32_t last;
};

#include "pelm-common/src/preset/detail/unicode_lower_tables.inc"

template <std::size_t N>
bool in_ranges(const CodeRange (&table)[N], char32_t cp) {
  // Finds the first range starting after cp, so the one before it is the sole candidate. This
  // needs the table sorted by first, without overlaps.
  const auto it = std::upper_bound(std::begin(table), std::end(table), cp,
                                   [](char32_t c, const CodeRange& r) { return c < r.first; });
  return it != std::begin(table) && cp <= std::prev(it)->last;
}

char32_t simple_lower(char32_t cp) {
  const auto it = std::upper_bound(std::begin(kLowerRuns), std::end(kLowerRuns), cp,
                                   [](char32_t c, const LowerRun& r) { return c < r.first; });
  if (it == std::begin(kLowerRuns)) return cp;
  const LowerRun& r = *std::prev(it);
  // Past the run's end, or between its steps: cp has no mapping and stays unchanged.
  if (cp > r.last || (cp - r.first) % r.step != 0) return cp;
  return static_cast<char32_t>(static_cast<std::int64_t>(cp) + r.delta);
}

bool is_cased(char32_t cp) { return in_ranges(kCasedRanges, cp); }
bool is_case_ignorable(char32_t cp) { return in_ranges(kCaseIgnorableRanges, cp); }

// Final_Sigma: a cased letter (past case-ignorables) before, none after.
bool final_sigma(const std::vector<char32_t>& cps, std::size_t i) {
  bool before = false;
  // Walks from i - 1 down to 0 without unsigned wrap-around; for i = 0 the body does not run. An
  // invalid byte ends the search and counts as uncased.
  for (std::size_t k = i; k-- > 0;) {
    if (cps[k] != kInvalidByte && is_case_ignorable(cps[k])) continue;
    before = cps[k] != kInvalidByte && is_cased(cps[k]);
    break;
  }
  if (!before) return false;
  for (std::size_t k = i + 1; k < cps.size(); ++k) {
    if (cps[k] != kInvalidByte && is_case_ignorable(cps[k])) continue;
    return !(cps[k] != kInvalidByte && is_cased(cps[k]));
  }
  return true;
}

}  // namespace

// Yields one code point per well-formed sequence and one kInvalidByte per bad byte, resuming at
// the very next byte. A truncated E2 82 therefore gives two markers.
std::vector<char32_t> decode_utf8(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // The lead byte's payload bits; the loop below adds six per continuation byte. E2 82 AC goes
    // 0x2, 0x82, 0x20AC.
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
    bool ok = len > 0 && i + static_cast<std::size_t>(len) <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      ok = (cc & 0xC0) == 0x80;
      cp = (cp << 6) | (cc & 0x3Fu);
    }
    // Rejects overlong forms, surrogates and values above 0x10FFFF. C0 80 decodes to 0, which is
    // below 0x80, so both bytes become invalid.
    if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
               (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (!ok) {
      out.push_back(kInvalidByte);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

// Uses the shortest form: 0x03C2 becomes CF 82. The caller must pass a valid code point, as there
// is no check here.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_white_space(char32_t cp) {
  // No-break spaces (0xA0, 0x202F) count as white space; the zero width space 0x200B does not.
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string to_lower_full(std::string_view s) {
  const std::vector<char32_t> cps = decode_utf8(s);
  std::string out;
  out.reserve(s.size());
  std::size_t byte = 0;  // position in s, to copy invalid bytes through
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t cp = cps[i];
    if (cp == kInvalidByte) {
      out += s[byte++];
      continue;
    }
    // The source length follows from the value because decode_utf8() accepts shortest forms only.
    // Were this to drift, later invalid bytes would be copied from the wrong place.
    byte += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if (cp == 0x0130) {  // SpecialCasing: LATIN CAPITAL LETTER I WITH DOT ABOVE -> i + U+0307
      append_utf8(out, U'i');
      append_utf8(out, 0x0307);
    } else if (cp == 0x03A3) {  // GREEK CAPITAL LETTER SIGMA
      // Sigma ending a word becomes 0x03C2, otherwise 0x03C3; a sigma standing alone has no cased
      // letter before it and takes 0x03C3.
      append_utf8(out, final_sigma(cps, i) ? 0x03C2 : 0x03C3);
    } else {
      append_utf8(out, simple_lower(cp));
    }
  }
  return out;
}

}  // namespace common::detail
