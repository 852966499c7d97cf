// The rule that turns a typed preset name or category into one file-name component.
//
// The result never contains a path separator, a drive colon, a control character or an
// ill-formed UTF-8 byte (each becomes "_"), never begins or ends with white space or a full
// stop (so it is never "." or ".."), holds at most 64 characters, and never names a Windows
// device: CON, PRN, AUX, NUL, COM0-9, LPT0-9 (also with superscript digits), CONIN$ and
// CONOUT$, bare or followed by an extension, get a leading "_". The result may be empty.
#pragma once

#include <string>
#include <string_view>

namespace common {

inline constexpr std::size_t kMaxFileNameChars = 64;

std::string sanitize_file_name(std::string_view text);

}  // namespace common
