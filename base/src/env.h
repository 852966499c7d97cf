// Process environment. A variable is either absent (nullopt) or present with a text value,
// possibly empty. A value that is not valid Unicode text counts as absent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

std::optional<std::string> env_var(const char* name);

inline bool env_present(const char* name) { return env_var(name).has_value(); }

// True when `s` is well-formed UTF-8 (no overlongs, surrogates or code points past U+10FFFF).
bool is_valid_utf8(std::string_view s) noexcept;

}  // namespace base
