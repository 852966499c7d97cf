/*
 * Recognises white space by its UTF-8 bytes, and trims and splits text on it. Both trimming and
 * splitting step through the text with white_space_length, whose result doubles as a yes/no answer
 * and as the number of bytes to skip.
 */
#include "base/src/white_space.h"

namespace base {

std::size_t white_space_length(std::string_view s, std::size_t i) noexcept {
  if (i >= s.size()) return 0;
  const auto b = [&](std::size_t k) -> unsigned {
    // Past the end this gives 0x100, which no byte equals, so a truncated sequence fails its
    // comparisons without reading out of bounds.
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0x100u;
  };
  const unsigned c0 = b(0);
  if ((c0 >= 9 && c0 <= 13) || c0 == 32) return 1;
  if (c0 == 0xC2) return (b(1) == 0x85 || b(1) == 0xA0) ? 2 : 0;  // U+0085, U+00A0
  if (c0 == 0xE1) return (b(1) == 0x9A && b(2) == 0x80) ? 3 : 0;  // U+1680
  if (c0 == 0xE3) return (b(1) == 0x80 && b(2) == 0x80) ? 3 : 0;  // U+3000
  if (c0 == 0xE2) {
    const unsigned c1 = b(1), c2 = b(2);
    if (c1 == 0x80) {
      // U+2000..U+200A, U+2028, U+2029, U+202F
      if ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF) return 3;
      return 0;
    }
    if (c1 == 0x81 && c2 == 0x9F) return 3;  // U+205F
  }
  return 0;
}

std::string_view trim_white_space(std::string_view s) noexcept {
  std::size_t begin = 0;
  while (std::size_t n = white_space_length(s, begin)) begin += n;
  s.remove_prefix(begin);
  // Trailing white space: scan forward, remembering where the last non-space byte ended.
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    if (std::size_t n = white_space_length(s, i)) {
      i += n;
    } else {
      ++i;
      end = i;
    }
  }
  // For text of nothing but white space the prefix removal leaves nothing, end stays 0 and the
  // result is empty.
  return s.substr(0, end);
}

std::vector<std::string> split_white_space(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (std::size_t n = white_space_length(s, i)) {
      i += n;
      continue;
    }
    // Byte i is known not to start white space, so the piece holds at least one byte.
    std::size_t j = i + 1;
    while (j < s.size() && white_space_length(s, j) == 0) ++j;
    out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

}  // namespace base
