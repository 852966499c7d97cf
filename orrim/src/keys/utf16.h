// UTF-16 to UTF-8 for key texts: invalid UTF-16 (an unpaired surrogate) gives none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orrim {

std::optional<std::string> utf16_to_utf8(std::u16string_view units);

// UTF-8 to UTF-16; the input is the program's own (valid UTF-8) text.
std::u16string utf8_to_utf16(std::string_view text);

// Whether c is a Unicode scalar value (not a surrogate, at most 0x10FFFF).
inline bool is_scalar_value(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

void append_utf8(std::string& out, char32_t c);

}  // namespace orrim
