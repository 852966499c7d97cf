// Component tolerances: a component's nominal value is multiplied by a factor drawn
// reproducibly from its reference and a seed within its tolerance row. The compiler applies
// them through the options record (tolerance_factor in lib/model_options.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace solver {

// Tolerance row: the value factor of `ref` lies in [1 + lo, 1 + hi).
struct ToleranceRow {
  std::string ref;
  double lo = 0.0;
  double hi = 0.0;
};

using ToleranceTable = std::vector<ToleranceRow>;

// A fixed function of (seed, text) in [-1, 1): FNV-1a 64 over the text started from
// (seed * M) ^ offset basis, a final mix, 53 bits scaled to [0, 1), then 2u - 1.
double seeded_uniform(std::uint64_t seed, std::string_view text);

// 1.0 unless `table` has a row for `ref`. With the first row (lo, hi) and
// s = seeded_uniform(seed, "tol.{ref}"): (1 + lo) + ((hi - lo) * 0.5) * (s + 1), in [1 + lo, 1 + hi).
double tolerance_factor(const ToleranceTable& table, std::uint64_t seed, std::string_view ref);

// The default tolerance table (101 rows), built at first use and shared.
const ToleranceTable& TOLERANCES_M3();

// The rows (refs[i], lo[i], hi[i]) of the table called `name` (for the fatal error when the
// stored references and the bounds differ in count).
ToleranceTable tolerance_table(std::string_view name, const std::vector<std::string>& refs, std::span<const double> lo,
                               std::span<const double> hi);

}  // namespace solver
