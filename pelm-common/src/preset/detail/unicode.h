// UTF-8 decoding and the few Unicode properties the preset store needs: White_Space, and
// the full lowercase mapping (with the Final_Sigma rule) by which user presets are sorted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace common::detail {

// Stands for a byte that does not start a well-formed UTF-8 sequence.
inline constexpr char32_t kInvalidByte = 0xFFFFFFFF;

std::vector<char32_t> decode_utf8(std::string_view s);
void append_utf8(std::string& out, char32_t cp);

bool is_white_space(char32_t cp);

// Full lowercase mapping of valid UTF-8 text; invalid bytes are kept as they are.
std::string to_lower_full(std::string_view s);

}  // namespace common::detail
