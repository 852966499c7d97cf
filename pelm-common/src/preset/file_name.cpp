#include "pelm-common/src/preset/file_name.h"

#include <vector>

#include "base/src/ascii.h"
#include "pelm-common/src/preset/detail/unicode.h"

namespace common {
namespace {

using base::equals_ascii_nocase;
using detail::is_white_space;

bool replaced(char32_t cp) {
  if (cp == detail::kInvalidByte || cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) return true;
  switch (cp) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '/':
    case '\\':
    case '|':
    case '?':
    case '*': return true;
    default: return false;
  }
}

// Windows opens a device for these names, with or without an extension, whatever the folder.
bool is_device_name(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (std::string_view dev : {"con", "prn", "aux", "nul", "conin$", "conout$"})
    if (equals_ascii_nocase(base, dev)) return true;
  for (std::string_view dev : {"com", "lpt"}) {
    if (base.size() < 4 || !equals_ascii_nocase(base.substr(0, 3), dev)) continue;
    const std::string_view rest = base.substr(3);
    if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9') return true;
    for (std::string_view sup : {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"})  // superscript 1, 2, 3
      if (rest == sup) return true;
  }
  return false;
}

}  // namespace

std::string sanitize_file_name(std::string_view text) {
  const std::vector<char32_t> cps = detail::decode_utf8(text);
  std::size_t b = 0, e = cps.size();
  while (b < e && cps[b] != detail::kInvalidByte && is_white_space(cps[b])) ++b;
  while (e > b && cps[e - 1] != detail::kInvalidByte && is_white_space(cps[e - 1])) --e;
  if (e - b > kMaxFileNameChars) e = b + kMaxFileNameChars;
  std::vector<char32_t> kept;
  for (std::size_t i = b; i < e; ++i) kept.push_back(replaced(cps[i]) ? U'_' : cps[i]);
  const auto trimmed = [](char32_t cp) { return cp == U'.' || is_white_space(cp); };
  std::size_t kb = 0, ke = kept.size();
  while (kb < ke && trimmed(kept[kb])) ++kb;
  while (ke > kb && trimmed(kept[ke - 1])) --ke;
  std::string out;
  for (std::size_t i = kb; i < ke; ++i) detail::append_utf8(out, kept[i]);
  if (!is_device_name(out)) return out;
  std::string prefixed = "_";
  prefixed += out;
  return prefixed;
}

}  // namespace common
