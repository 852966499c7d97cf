/*
 * Draws repeatable component tolerances. A table is assembled once from stored references and the
 * two bound arrays; tolerance_factor then looks up a reference, hashes it with the seed and maps
 * the result into that row's range. No generator state is kept, so a factor depends only on the
 * table, seed and reference, not on the order of the calls. Changing a hash constant or the key
 * prefix would change every drawn factor.
 */
#include "solver/src/m3/tolerance.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/src/fatal.h"
#include "base/src/numfmt.h"
#include "solver/generated/stored_items.h"

namespace solver {

namespace {

// Mixes the seed into the hash's starting state (any odd constant; with seed 0 it has no
// effect).
constexpr std::uint64_t kSeedMix = 0x9e3779b97f4a7c15ull;

// lo and hi of each row, paired by index with the stored references.
// clang-format off
constexpr std::array<double, 101> kLo{{
    -0.02, -0.02, -0.02, -0.02, -0.02, -0.02, -0.05, -0.05, -0.05, -0.05, -0.05, -0.05, -0.05,
    -0.05, -0.05, -0.05, -0.05, -0.05, -0.05, -0.05, -0.05, -0.05, -0.05, -0.05, -0.05, -0.05,
    -0.05, -0.05, -0.05, -0.05, -0.05, -0.05, -0.05, -0.05, -0.05, -0.05, -0.05, -0.05, -0.05,
    -0.05, -0.02, -0.02, -0.02, -0.02, -0.02, -0.02, -0.02, -0.02, -0.02, -0.02, -0.02, -0.02,
    -0.02, -0.02, -0.1, -0.1, -0.1, -0.1, -0.1, -0.1, -0.1, -0.1, -0.1, -0.1, -0.1, -0.1, -0.1,
    -0.1, -0.1, -0.1, -0.1, -0.1, -0.1, -0.3, -0.3, -0.3, -0.1, -0.1, -0.1, -0.1, -0.1, -0.1, -0.1,
    -0.1, -0.1, -0.1, -0.2, -0.2, -0.2, -0.2, -0.2, -0.2, -0.3, -0.3, -0.3, -0.2, -0.2, -0.2, -0.2,
    -0.2, -0.02,
}};
// clang-format on
// clang-format off
constexpr std::array<double, 101> kHi{{
    0.02, 0.02, 0.02, 0.02, 0.02, 0.02, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05,
    0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05,
    0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02,
    0.02, 0.02, 0.02, 0.02, 0.02, 0.02, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1,
    0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.3, 0.3, 0.3, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0,
    1.0, 0.8, 0.8, 0.8, 0.8, 0.8, 0.8, 0.3, 0.3, 0.3, 0.2, 0.2, 0.2, 0.2, 0.2, 0.02,
}};
// clang-format on

}  // namespace

double seeded_uniform(std::uint64_t seed, std::string_view text) {
  // With seed 0 the product vanishes and the hash starts from the plain offset basis. All the
  // arithmetic relies on unsigned 64-bit wraparound.
  std::uint64_t h = (seed * kSeedMix) ^ 0xcbf29ce484222325ull;
  for (char c : text) {
    // The cast keeps bytes from 0x80 up from being sign-extended on platforms where char is
    // signed, which would give other draws there.
    h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  // The first term has 53 bits and the second 20, so their xor still fits a double exactly.
  const std::uint64_t k = (h >> 11) ^ (h >> 44);  // below 2^53
  const double u = static_cast<double>(k) * 0x1p-53;
  return 2.0 * u - 1.0;
}

double tolerance_factor(const ToleranceTable& table, std::uint64_t seed, std::string_view ref) {
  const auto row = std::find_if(table.begin(), table.end(), [&](const ToleranceRow& r) { return r.ref == ref; });
  // A part without a row keeps its nominal value exactly.
  if (row == table.end()) return 1.0;
  std::string key = "tol.";
  key.append(ref);
  const double s = seeded_uniform(seed, key);
  // For lo = -0.1 and hi = 1.0, s = -1 gives 0.9, s = 0 gives 0.9 + 0.55 = 1.45, and s just below
  // 1 comes close to 2.0. The middle draw is therefore not 1 when the bounds are asymmetric.
  return (1.0 + row->lo) + ((row->hi - row->lo) * 0.5) * (s + 1.0);
}

const ToleranceTable& TOLERANCES_M3() {
  static const ToleranceTable table = tolerance_table("TOLERANCES_M3", skryte::TOLERANCES_M3_REFS(), kLo, kHi);
  return table;
}

ToleranceTable tolerance_table(std::string_view name, const std::vector<std::string>& refs, std::span<const double> lo,
                               std::span<const double> hi) {
  // Both length checks precede the loop because it indexes lo and hi by the position in refs.
  if (lo.size() != hi.size()) base::fatal("tolerance_table: lo and hi of different lengths");
  if (refs.size() != lo.size()) {
    std::string msg = "skr: ";
    msg.append(name).append(" has ").append(base::fmt_display(static_cast<double>(refs.size())));
    msg.append(" references, not ").append(base::fmt_display(static_cast<double>(lo.size())));
    base::fatal(msg);
  }
  ToleranceTable t;
  t.reserve(refs.size());
  for (std::size_t i = 0; i < refs.size(); ++i) t.push_back({refs[i], lo[i], hi[i]});
  return t;
}

}  // namespace solver
