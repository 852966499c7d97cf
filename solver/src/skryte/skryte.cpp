/*
 * Turns stored bytes into checked text. The string, netlist and list forms share one path that
 * applies the keystream, verifies the UTF-8 and then counts the item; scrambling uses the same
 * keystream but neither checks nor counts.
 */
#include "solver/src/skryte/skryte.h"

#include <atomic>

#include "base/src/fatal.h"
#include "base/src/numfmt.h"
#include "base/src/white_space.h"
#include "solver/src/skryte/keystream.h"
#include "solver/src/skryte/utf8_check.h"

namespace solver::skryte {

namespace {

// Constant-initialised, so it is ready even if a text is descrambled during another file's static
// initialisation.
constinit std::atomic<std::uint64_t> g_descrambled{0};

std::string plain_text(std::span<const std::uint8_t> stored, std::string_view what) {
  std::string out(stored.size(), '\0');
  apply_keystream(stored.data(), reinterpret_cast<std::uint8_t*>(out.data()), stored.size());
  // Checked before counting, so a text that fails does not raise the count.
  if (const std::size_t bad = utf8_error_at(out); bad != std::string_view::npos) {
    std::string msg(what);
    msg.append(": invalid UTF-8 at byte ").append(base::fmt_display(static_cast<double>(bad)));
    base::fatal(msg);
  }
  // Relaxed order is enough: the total stays exact across threads, and no other data is published
  // through it.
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
  // Goes through descramble_string, so a whole list counts as one item.
  return base::split_white_space(descramble_string(stored));
}

std::uint64_t descramble_count() noexcept { return g_descrambled.load(std::memory_order_relaxed); }

}  // namespace solver::skryte
