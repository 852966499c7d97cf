// The scramble of stored texts: a byte-wise XOR with a keystream, its own inverse.
//   length 0: nothing;  length 1: XOR with kSingleByteKey;
//   longer: x = kSeed; for each byte: x ^= x << 13; x ^= x >> 7; x ^= x << 17;
//           byte ^= (x * kMultiplier) >> 56   (u64 arithmetic, state advanced before each byte).
// Header-only and free of library dependencies: the build-time scramble tool compiles it alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace solver::skryte {

inline constexpr std::uint64_t kSeed = 0x1168493057b784e8ull;
inline constexpr std::uint64_t kMultiplier = 0x4f769c6d5250addbull;
inline constexpr std::uint8_t kSingleByteKey = 0x7c;

// xorshift64 never leaves the all-zero state, and an even multiplier would lose the top bit.
static_assert(kSeed != 0 && (kMultiplier & 1u) == 1u && kSingleByteKey != 0);

// Writes the scrambled (or descrambled) form of in[0..n) to out[0..n); in and out may be equal.
constexpr void apply_keystream(const std::uint8_t* in, std::uint8_t* out, std::size_t n) noexcept {
  if (n == 1) {
    out[0] = static_cast<std::uint8_t>(in[0] ^ kSingleByteKey);
    return;
  }
  std::uint64_t x = kSeed;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const std::uint64_t y = x * kMultiplier;
    out[i] = static_cast<std::uint8_t>(in[i] ^ static_cast<std::uint8_t>(y >> 56));
  }
}

}  // namespace solver::skryte
