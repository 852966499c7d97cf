#include "solver/src/skryte/skryte.h"

#include <atomic>

#include "base/src/fatal.h"
#include "base/src/numfmt.h"
#include "solver/src/lib/white_space.h"
#include "solver/src/skryte/keystream.h"

namespace solver::skryte {

namespace {

constinit std::atomic<std::uint64_t> g_descrambled{0};

// Offset of the first byte that does not start a well-formed UTF-8 sequence (no overlongs,
// surrogates or code points past U+10FFFF), or npos.
std::size_t utf8_error_at(std::string_view s) noexcept {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned c = at(i);
    std::size_t len = 0;
    unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c < 0x80) {
      len = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return i;
    }
    if (i + len > s.size()) return i;
    for (std::size_t k = 1; k < len; ++k) {
      const unsigned b = at(i + k);
      if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return i;
    }
    i += len;
  }
  return std::string_view::npos;
}

std::string plain_text(std::span<const std::uint8_t> stored, std::string_view what) {
  std::string out(stored.size(), '\0');
  apply_keystream(stored.data(), reinterpret_cast<std::uint8_t*>(out.data()), stored.size());
  if (const std::size_t bad = utf8_error_at(out); bad != std::string_view::npos) {
    std::string msg(what);
    msg.append(": invalid UTF-8 at byte ").append(base::fmt_display(static_cast<double>(bad)));
    base::fatal(msg);
  }
  g_descrambled.fetch_add(1, std::memory_order_relaxed);
  return out;
}

}  // namespace

std::vector<std::uint8_t> scramble(std::string_view plain) {
  std::vector<std::uint8_t> out(plain.size());
  apply_keystream(reinterpret_cast<const std::uint8_t*>(plain.data()), out.data(), plain.size());
  return out;
}

std::string descramble_string(std::span<const std::uint8_t> stored) { return plain_text(stored, "skr"); }

std::string descramble_netlist(std::span<const std::uint8_t> stored) { return plain_text(stored, "netlist"); }

std::vector<std::string> descramble_list(std::span<const std::uint8_t> stored) {
  return split_white_space(descramble_string(stored));
}

std::uint64_t descramble_count() noexcept { return g_descrambled.load(std::memory_order_relaxed); }

}  // namespace solver::skryte
