// White space of netlist texts and value texts: the ASCII characters 9 to 13 and 32 and the
// Unicode White_Space characters U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F and U+3000, matched by their UTF-8 byte sequences.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Length in bytes of the white-space character that starts at byte `i` of `s`, or 0 when
// none does (also for `i` at or past the end).
std::size_t white_space_length(std::string_view s, std::size_t i) noexcept;

// `s` without its leading and trailing white space.
std::string_view trim_white_space(std::string_view s) noexcept;

// The pieces of `s` between runs of white space, empty pieces dropped.
std::vector<std::string> split_white_space(std::string_view s);

}  // namespace base
