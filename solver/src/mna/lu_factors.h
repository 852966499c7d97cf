// Explicit LU factors exported from a matrix factored by FixedLu::solve. Zero multipliers and
// zero U entries are left out, so applying them costs only the nonzero work.
//
//   forward:  for each l entry in order:      f[row] −= multiplier·f[pivot_row]
//   backward: for each step in list order:    r = f[pivot_row] − Σ value·f[slot] over its u range
//                                             f[pivot_row] = inv_pivot·r
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace solver {

struct LuFactors {
  struct Multiplier {
    std::uint32_t row;
    std::uint32_t pivot_row;
    double multiplier;
    bool operator==(const Multiplier&) const = default;
  };
  struct Step {
    std::uint32_t pivot_row;
    std::uint32_t begin;  // range of `u`
    std::uint32_t end;
    double inv_pivot;
    bool operator==(const Step&) const = default;
  };
  struct UEntry {
    std::uint32_t slot;  // position in f of the unknown the value multiplies
    double value;
    bool operator==(const UEntry&) const = default;
  };

  std::vector<Multiplier> l;  // elimination order
  std::vector<Step> steps;    // reverse elimination order
  std::vector<UEntry> u;

  // Empty lists with room for the given numbers of entries.
  static LuFactors with_capacity(std::size_t l_entries, std::size_t step_entries, std::size_t u_entries);

  // Forward elimination then back substitution on f in place. f must hold at least one entry
  // per step (the order of the factored matrix). Allocates nothing.
  void apply(std::span<double> f) const;

  bool operator==(const LuFactors&) const = default;
};

}  // namespace solver
