// Fixed-pattern sparse LU for Jacobians that keep one sparsity structure.
//
// Everything is decided once, from a representative matrix that has every entry that can ever
// be nonzero: a greedy minimum-degree elimination order (dense partial pivoting as the
// fallback), the symbolic structure of the factors with fill, a trial elimination that proves
// the order usable and sets the pivot floor, and flat operation lists. solve() then factors a
// new matrix of the same structure in place and solves one right-hand side in a single pass
// over the lists: no allocation, no pivot search, one pivot-magnitude test per pivot.
//
// The pattern must not change between build and solve: entries outside the structure are never
// read (they count as 0) and are left as they were. Pivots always sit on the diagonal (rows and
// columns take the same order), so the solution comes out in its natural positions.
//
// Matrices are row-major spans (entry (r, c) at r·n + c); longer spans are allowed, only the
// first n·n (n) entries are used. Index fields are u32, so n·n must stay below 2^32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "solver/src/mna/lu_factors.h"

namespace solver {

// What a factor-and-solve answers: Ok, or SmallPivot when it stopped at a pivot whose
// magnitude is below the floor (the matrix and the right-hand side are then partly eliminated).
enum class [[nodiscard]] LuStatus : std::uint8_t{Ok, SmallPivot};

// Straight-line replacement for the operation lists of one FixedLu (see kernel_registry.h):
// factors and solves exactly like FixedLu::solve. Its result is the emitted source's own: true
// for LuStatus::Ok, false for LuStatus::SmallPivot.
using LuKernel = bool (*)(std::span<double> jm, std::span<double> f, double floor);

// One elimination step.
struct PivotOp {
  std::uint32_t diag;                  // jm index of the pivot
  std::uint32_t pi;                    // pivot row; position of this step's right-hand side and unknown in f
  std::uint32_t pin;                   // n·pi, offset of the pivot row in jm
  std::uint32_t rows_begin, rows_end;  // this step's row updates in `rows`
  std::uint32_t cks_begin, cks_end;    // the pivot row's U entries in `cks` / `pks`
  bool operator==(const PivotOp&) const = default;
};

// Update of a row below the pivot of one step.
struct RowOp {
  std::uint32_t pj;   // the updated row (its position in f)
  std::uint32_t mi;   // jm index of that row in the pivot column: the multiplier's numerator
  std::uint32_t pjn;  // n·pj
  bool operator==(const RowOp&) const = default;
};

struct FixedLuStats {
  std::size_t l_entries;  // total length of l_structure
  std::size_t n;
  std::size_t u_entries;  // total length of u_structure
};

struct FixedLu {
  std::vector<std::size_t> col_order;                 // column taken at each step (a copy of row_order)
  std::vector<std::size_t> row_order;                 // row taken at each step
  std::vector<std::vector<std::size_t>> l_structure;  // per step j: later steps with an entry in j's pivot column
  std::vector<std::vector<std::size_t>> u_structure;  // per step j: later steps with an entry in j's pivot row
  std::vector<PivotOp> piv;
  std::vector<RowOp> rows;
  std::vector<std::uint32_t> cks;  // column numbers of the U entries
  std::vector<std::uint32_t> pks;  // the paired positions in f
  std::size_t n = 0;
  double floor = 0.0;         // smallest pivot magnitude a solve accepts
  LuKernel kernel = nullptr;  // absent unless the kernel registry supplied one

  // Minimum-degree order, else the dense partial-pivoting order; absent when neither passes
  // the trial elimination. jm shorter than n·n is a fatal error.
  static std::optional<FixedLu> create(std::span<const double> jm, std::size_t n);

  // Builds the program for a given order (step j eliminates row and column order[j]); absent
  // when the trial elimination meets a pivot magnitude below 1e-18. order must be a
  // permutation of 0..n−1 (fatal error otherwise).
  static std::optional<FixedLu> build_program(std::span<const double> jm, std::size_t n,
                                              std::span<const std::size_t> order);

  // Factors jm in place and solves f in place; SmallPivot at a pivot below `floor` (jm and f
  // are then partly eliminated). A pivot that is not a number passes.
  LuStatus solve(std::span<double> jm, std::span<double> f) const;

  // Solves another right-hand side against jm as left by a successful solve().
  void resolve(std::span<const double> jm, std::span<double> f) const;

  // The factors of jm as left by a successful solve(); factors_into reuses target's storage.
  LuFactors factors(std::span<const double> jm) const;
  void factors_into(std::span<const double> jm, LuFactors& target) const;

  // jm indices a factorisation writes or reads as multiplier numerators; may repeat.
  std::vector<std::size_t> pattern() const;

  // 64-bit FNV-1a over n and the words of the operation lists.
  std::uint64_t fingerprint() const;

  FixedLuStats stats() const;

  // Source text of an unrolled kernel function `name` equivalent to solve().
  std::string emit_kernel_source(std::string_view name) const;
};

}  // namespace solver
