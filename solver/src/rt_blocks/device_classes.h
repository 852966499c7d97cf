// How the block engine sorts a block's devices: nonlinear or not, linear for a one-solve block,
// allowed on the piecewise-linear fast path, and the region code of an OpAmp2 that keys the
// topology cache.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/src/fatal.h"
#include "solver/src/mna/device.h"

namespace solver {

// 0-based positions, ascending, of the Diode, Bjt (linearised or not), Pmos, DiodeRs, Njfet,
// OpAmp, OpAmp2 and NlCap devices.
std::vector<std::size_t> nonlinear_devices(std::span<const Device> devices);

// Linear for a one-solve block: R, Isrc, Noise, Noise1f, Gyr; a Bjt with a present, finite
// lin point; an OpAmp2 with ilim >= 1, vmax >= 100000 and kdb = 0.
bool device_is_linear(const Device& d);

// Allowed on the fast path: the linear kinds, a Bjt with a present, finite lin point, and an
// OpAmp2 with kdb = 0 (any ilim and vmax).
bool device_allows_fast_path(const Device& d);

struct RegionCode {
  bool is_opamp2 = false;
  std::int8_t code = 0;  // meaningful only for an OpAmp2
};

// For an OpAmp2 at solution x (node k at x[k-1], ground 0): stage code + output code, with
//   stage:  I = gm (V(p) - V(m) + voff + xn); 0 when |I| < ilim, +5 when not and I > 0, else -5
//   output: w = V(x); 0 when |w| < vmax, 1 when |w| <= vmax + 1, else 2; negative when w < 0.
// Any other kind: is_opamp2 false.
RegionCode region_code(const Device& d, std::span<const double> x);

// The region code of an OpAmp2 record directly (see region_code). Inline: the fast path asks
// for it per op-amp per Newton step.
inline std::int8_t opamp2_region(const OpAmp2& a, std::span<const double> x) {
  const auto v = [x](std::size_t k) { return k == 0 ? 0.0 : x[k - 1]; };
  const double i = a.gm * (v(a.p) - v(a.m) + a.voff + a.xn);
  int stage = 0;
  if (!(std::fabs(i) < a.ilim)) stage = i > 0.0 ? 5 : -5;
  const double w = v(a.x);
  int out = 0;
  // The sign is looked at only beyond the swing: inside it, the common case, the code takes
  // no branch on the signal's sign.
  if (!(std::fabs(w) < a.vmax)) {
    out = std::fabs(w) <= a.vmax + 1.0 ? 1 : 2;
    if (w < 0.0) out = -out;
  }
  return static_cast<std::int8_t>(stage + out);
}

// Keys of at most this many codes have a packed 64-bit form.
inline constexpr std::size_t kMaxPackedCodes = 12;

// Packed key: for each code c in order, k = 32 k + ((c + 16) mod 32); then the top four bits
// hold the code count. Only for keys of at most kMaxPackedCodes codes (fatal otherwise).
inline std::uint64_t pack_region_key(std::span<const std::int8_t> key) {
  if (key.size() > kMaxPackedCodes) base::fatal("pack_region_key: key longer than 12 codes");
  std::uint64_t k = 0;
  for (std::int8_t c : key) k = k * 32 + static_cast<std::uint64_t>((c + 16) & 31);
  return k | (static_cast<std::uint64_t>(key.size()) << 60);
}

}  // namespace solver
