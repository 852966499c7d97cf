// Constant key tables: scan code to W3C code value, virtual key to W3C named key, and the key
// location rule.
#pragma once

#include <cstdint>
#include <optional>

#include "orrim/src/keys/key_event.h"

namespace orrim {

// Number of entries of the scan-code table: scan codes 0x001 to 0x1F2, where an extended key's
// scan code is 0x100 plus its code.
inline constexpr std::uint32_t kScanCodeCount = 498;

// The code value of a 9-bit scan code; outside 1..498, and for scan codes of no key, Unidentified.
Code scan_code_to_code(std::uint32_t scan);

// The named key of a virtual key, or none (then the key comes from the keyboard layout).
std::optional<NamedKey> virtual_key_to_key(std::uint8_t vk);

// The W3C location of a virtual key; `extended` is the keystroke's extended-key flag.
KeyLocation key_location(std::uint8_t vk, bool extended);

}  // namespace orrim
