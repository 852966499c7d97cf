/*
 * Plans a sparse LU elimination once and then replays it on new values. create picks an order, and
 * build_program tries it numerically, derives the fill and flattens the steps into index lists.
 * solve walks those lists forward to eliminate and backward to substitute, overwriting the matrix
 * and the right-hand side. resolve and factors read the matrix that a successful solve left
 * behind: U in the pivot rows, and undivided numerators, not multipliers, in the pivot columns.
 */
#include "solver/src/mna/fixed_lu.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/src/fatal.h"
#include "solver/src/mna/kernel_registry.h"
#include "solver/src/mna/pivot_elimination.h"

namespace solver {
namespace {

// Smallest pivot magnitude the analysis accepts (trial elimination and fallback order).
constexpr double kMinTrialPivot = 1e-18;
// The run-time floor is this fraction of the smallest trial pivot magnitude.
constexpr double kFloorFraction = 1e-6;

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

// n·n must be addressable by the u32 index fields.
std::size_t checked_order_square(std::size_t jm_len, std::size_t n, const char* who) {
  // The test comes before the multiplication, so n * n cannot wrap. The largest n let through is
  // 65535, whose square 4294836225 is still below 2^32 = 4294967296.
  if (n >= (std::size_t{1} << 16)) {
    base::fatal(std::string(who) + ": n = " + std::to_string(n) + " gives n·n beyond 32-bit indices");
  }
  const std::size_t nn = n * n;
  if (jm_len < nn) {
    base::fatal(std::string(who) + ": matrix of " + std::to_string(jm_len) + " entries for n = " + std::to_string(n));
  }
  return nn;
}

// Greedy minimum degree on the symmetric pattern of jm (diagonal excluded; NaN is nonzero).
// Ties go to the lowest position; eliminating a position makes its remaining neighbours
// pairwise adjacent.
std::vector<std::size_t> minimum_degree_order(std::span<const double> jm, std::size_t n) {
  std::vector<unsigned char> adj(n * n, 0);
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t k = 0; k < n; ++k) {
      // An entry on either side of the diagonal links the two positions, because rows and columns
      // are later permuted together.
      if (j != k && (jm[j * n + k] != 0.0 || jm[k * n + j] != 0.0)) adj[j * n + k] = 1;
    }
  }
  std::vector<unsigned char> done(n, 0);
  std::vector<std::size_t> order;
  order.reserve(n);
  std::vector<std::size_t> nbrs;
  for (std::size_t step = 0; step < n; ++step) {
    std::size_t best = n;
    std::size_t best_degree = std::numeric_limits<std::size_t>::max();
    // Degrees are recounted from scratch at each step, which makes the ordering cubic in n; it
    // runs when a program is built, not per solve. If position 0 is linked to 1, 2 and 3, the
    // degrees start as 3, 1, 1, 1 and the order becomes 1, 2, 0, 3 without any fill.
    for (std::size_t p = 0; p < n; ++p) {
      if (done[p]) continue;
      std::size_t degree = 0;
      for (std::size_t q = 0; q < n; ++q) degree += (!done[q] && adj[p * n + q]) ? 1 : 0;
      if (degree < best_degree) {
        best_degree = degree;
        best = p;
      }
    }
    done[best] = 1;
    order.push_back(best);
    nbrs.clear();
    for (std::size_t q = 0; q < n; ++q) {
      if (!done[q] && adj[best * n + q]) nbrs.push_back(q);
    }
    // best is already marked done, so nbrs holds only positions still to be eliminated. These
    // links stand for the fill that eliminating best creates, and later degree counts must see
    // them.
    for (std::size_t a : nbrs) {
      for (std::size_t b : nbrs) {
        if (a != b) adj[a * n + b] = 1;
      }
    }
  }
  return order;
}

// Row sequence of dense partial pivoting on a copy of jm; absent when a column's largest
// candidate magnitude is below kMinTrialPivot (a NaN candidate is not small).
std::optional<std::vector<std::size_t>> partial_pivot_order(std::span<const double> jm, std::size_t n) {
  constexpr PivotRule kTrialPivot{.floor = kMinTrialPivot, .floor_passes = true, .nan_passes = true};
  std::vector<double> a(jm.begin(), jm.begin() + static_cast<std::ptrdiff_t>(n * n));
  std::vector<std::size_t> order(n);
  // A truthy result is treated as failure; otherwise order holds the pivot row chosen for each
  // column.
  if (eliminate<Sweep::Below, double>(a, n, n, kTrialPivot, {}, order)) return std::nullopt;
  return order;
}

// Mixes in a whole 64-bit word at a time, so results differ from an FNV-1a run over the single
// bytes.
std::uint64_t fnv_word(std::uint64_t h, std::uint64_t w) { return (h ^ w) * kFnvPrime; }

// The backward pass of solve and resolve: each step's unknown from its row of U, last step first.
void back_pass(std::span<const PivotOp> piv, const std::uint32_t* ck, const std::uint32_t* pk, const double* a,
               double* v) {
  // The index is unsigned, so the test happens before the decrement takes effect and an empty list
  // runs no step. Each U entry belongs to a later step, whose unknown is already final in v when
  // it is read here.
  for (std::size_t s = piv.size(); s-- > 0;) {
    const PivotOp& p = piv[s];
    double e = v[p.pi];
    const double* const prow = a + p.pin;
    for (std::uint32_t i = p.cks_begin; i < p.cks_end; ++i) e -= prow[ck[i]] * v[pk[i]];
    v[p.pi] = e / a[p.diag];
  }
}

void check_solve_spans(std::size_t jm_len, std::size_t f_len, std::size_t n) {
  if (!(jm_len >= n * n && f_len >= n)) {
    base::fatal("assertion failed: jm.len() >= self.n * self.n && f.len() >= self.n");
  }
}

}  // namespace

std::optional<FixedLu> FixedLu::create(std::span<const double> jm, std::size_t n) {
  checked_order_square(jm.size(), n, "FixedLu::create");
  const std::vector<std::size_t> md = minimum_degree_order(jm, n);
  if (auto lu = build_program(jm, n, md)) return lu;
  // Partial pivoting matched these rows with columns in natural order, while build_program moves
  // rows and columns together. Its success therefore does not replace the trial on the diagonal,
  // which runs again for this order.
  const auto fallback = partial_pivot_order(jm, n);
  if (!fallback) return std::nullopt;
  return build_program(jm, n, *fallback);
}

std::optional<FixedLu> FixedLu::build_program(std::span<const double> jm, std::size_t n,
                                              std::span<const std::size_t> order) {
  const std::size_t nn = checked_order_square(jm.size(), n, "FixedLu::build_program");
  // With exactly n entries, none out of range and none repeated, the order must be a permutation,
  // so the checks below need no separate search for missing positions.
  if (order.size() != n) base::fatal("FixedLu::build_program: order of the wrong length");
  {
    std::vector<unsigned char> seen(n, 0);
    for (std::size_t p : order) {
      if (p >= n || seen[p]) base::fatal("FixedLu::build_program: order is not a permutation");
      seen[p] = 1;
    }
  }
  const std::size_t* o = order.data();

  // 1. Trial elimination in the given order, on a copy.
  std::vector<double> a(jm.begin(), jm.begin() + static_cast<std::ptrdiff_t>(nn));
  // Starts at infinity so that the first ordinary pivot replaces it. A smallest trial pivot of
  // 1e-3 later gives a run-time floor of 1e-9.
  double min_pivot = std::numeric_limits<double>::infinity();
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t pj = o[j] * n;
    const double p = a[pj + o[j]];
    if (std::fabs(p) < kMinTrialPivot) return std::nullopt;
    if (std::fabs(p) < min_pivot) min_pivot = std::fabs(p);  // a NaN pivot stays out
    for (std::size_t k = j + 1; k < n; ++k) {
      const std::size_t pk = o[k] * n;
      const double m = a[pk + o[j]] / p;
      if (m == 0.0) continue;
      for (std::size_t l = j; l < n; ++l) a[pk + o[l]] -= m * a[pj + o[l]];
    }
  }

  FixedLu lu;
  lu.n = n;
  lu.floor = kFloorFraction * min_pivot;  // +inf for n = 0
  lu.row_order.assign(order.begin(), order.end());
  lu.col_order = lu.row_order;
  lu.l_structure.resize(n);
  lu.u_structure.resize(n);

  // 3. Structure in step space, from jm as passed in: S[l] = {m : jm[o[l]][o[m]] ≠ 0} ∪ {l}.
  std::vector<unsigned char> s(nn, 0);
  // Reads jm and not the trial copy: an entry that happened to cancel to zero in the trial can be
  // nonzero for other values and must keep its place.
  for (std::size_t l = 0; l < n; ++l) {
    for (std::size_t m = 0; m < n; ++m) s[l * n + m] = (jm[o[l] * n + o[m]] != 0.0) ? 1 : 0;
    s[l * n + l] = 1;
  }
  // 4. Symbolic elimination: the rows below take the pivot row's pattern (fill).
  std::vector<unsigned char> snap(n);
  for (std::size_t j = 0; j < n; ++j) {
    std::copy(s.begin() + static_cast<std::ptrdiff_t>(j * n), s.begin() + static_cast<std::ptrdiff_t>(j * n + n),
              snap.begin());
    for (std::size_t u = j + 1; u < n; ++u) {
      if (snap[u]) lu.u_structure[j].push_back(u);
    }
    for (std::size_t k = j + 1; k < n; ++k) {
      if (!s[k * n + j]) continue;
      lu.l_structure[j].push_back(k);
      // If row 0 has an entry in column 1 and row 2 has one in column 0, step 0 marks (2, 1), and
      // step 1 then lists row 2. Marks that land in columns before j have no effect, because the
      // lists of those steps are already recorded.
      for (std::size_t m = 0; m < n; ++m) s[k * n + m] = static_cast<unsigned char>(s[k * n + m] | snap[m]);
    }
  }

  // 5. Operation lists. All values are below n·n < 2^32.
  const auto u32 = [](std::size_t v) { return static_cast<std::uint32_t>(v); };
  // Translates step numbers back to matrix positions. For n = 3 and order {2, 0, 1}, step 0 gets
  // pi = 2, pin = 6 and diag = 8. The begin and end values are half-open ranges, equal when a step
  // has no entries.
  for (std::size_t j = 0; j < n; ++j) {
    PivotOp op{};
    op.rows_begin = u32(lu.rows.size());
    for (std::size_t k : lu.l_structure[j]) lu.rows.push_back({u32(o[k]), u32(n * o[k] + o[j]), u32(n * o[k])});
    op.rows_end = u32(lu.rows.size());
    op.cks_begin = u32(lu.cks.size());
    for (std::size_t u : lu.u_structure[j]) {
      // Both lists receive the same number: with pivots on the diagonal, the unknown of column
      // o[u] sits at position o[u] of f. One list indexes the matrix row, the other the vector.
      lu.cks.push_back(u32(o[u]));
      lu.pks.push_back(u32(o[u]));
    }
    op.cks_end = u32(lu.cks.size());
    op.diag = u32(n * o[j] + o[j]);
    op.pi = u32(o[j]);
    op.pin = u32(n * o[j]);
    lu.piv.push_back(op);
  }

  // 6. Every index the run time reads must lie inside the matrix and the vector.
  bool ok = true;
  // solve and resolve index through raw pointers without bounds tests and rely on these checks. A
  // row offset is n times a row below n, so adding a column below n stays inside the matrix.
  for (const PivotOp& p : lu.piv) ok = ok && p.diag < nn && p.pin < nn && p.pi < n;
  if (!ok) base::fatal("assertion failed: fl.piv.iter().all(|p| p.diag < nn && p.pin < nn && (p.pi as usize) < n)");
  for (const RowOp& r : lu.rows) ok = ok && r.pj < n && r.mi < nn && r.pjn < nn;
  if (!ok) {
    base::fatal("assertion failed: fl.rows.iter().all(|&(pj, mi, pjn)| (pj as usize) < n && mi < nn && pjn < nn)");
  }
  for (std::uint32_t ck : lu.cks) ok = ok && ck < n;
  for (std::uint32_t pk : lu.pks) ok = ok && pk < n;
  if (!ok) {
    base::fatal(
        "assertion failed: fl.cks.iter().all(|&ck| (ck as usize) < n) &&\n"
        "    fl.pks.iter().all(|&pk| (pk as usize) < n)");
  }

  // 7. A compiled kernel for this program, if one is registered and the registry is free.
  lu.kernel = KernelRegistry::try_find(lu);
  return lu;
}

LuStatus FixedLu::solve(std::span<double> jm, std::span<double> f) const {
  // A kernel replaces the whole walk below, including the back substitution; it gets the floor as
  // an argument because the limit belongs to this program's values.
  if (kernel != nullptr) return kernel(jm, f, floor) ? LuStatus::Ok : LuStatus::SmallPivot;
  check_solve_spans(jm.size(), f.size(), n);
  if (n == 0) return LuStatus::Ok;
  double* const a = jm.data();
  double* const v = f.data();
  const RowOp* const rw = rows.data();
  const std::uint32_t* const ck = cks.data();
  const std::uint32_t* const pk = pks.data();
  for (const PivotOp& p : piv) {
    const double d = a[p.diag];
    // A pivot exactly at the floor passes. On the early return, the updates of earlier steps stay
    // in jm and f, so a caller that wants to retry needs fresh copies.
    if (floor > std::fabs(d)) return LuStatus::SmallPivot;  // a NaN pivot passes
    for (std::uint32_t r = p.rows_begin; r < p.rows_end; ++r) {
      // m is not written back: a[mi] keeps its numerator, and resolve and factors_into divide it
      // by the pivot again. With pivot 4, numerator 2 and a pivot-row entry of 6, m is 0.5 and a
      // row entry of 5 becomes 2.
      const double m = a[rw[r].mi] / d;
      if (m == 0.0) continue;
      double* const row = a + rw[r].pjn;
      const double* const prow = a + p.pin;
      for (std::uint32_t i = p.cks_begin; i < p.cks_end; ++i) row[ck[i]] -= m * prow[ck[i]];
      v[rw[r].pj] -= m * v[p.pi];
    }
  }
  back_pass(piv, ck, pk, a, v);
  return LuStatus::Ok;
}

// Repeats only the right-hand side part of solve, rebuilding each multiplier from the stored
// numerator and pivot. jm is left unchanged, so one solve can serve several right-hand sides.
// There is no floor test here, as solve has already made it.
void FixedLu::resolve(std::span<const double> jm, std::span<double> f) const {
  check_solve_spans(jm.size(), f.size(), n);
  const double* const a = jm.data();
  double* const v = f.data();
  const RowOp* const rw = rows.data();
  const std::uint32_t* const ck = cks.data();
  const std::uint32_t* const pk = pks.data();
  for (const PivotOp& p : piv) {
    if (p.rows_begin == p.rows_end) continue;
    const double d = a[p.diag];
    // All earlier steps have been applied to this entry, and the rows updated below belong to
    // later steps, so x stays valid throughout the loop.
    const double x = v[p.pi];
    for (std::uint32_t r = p.rows_begin; r < p.rows_end; ++r) {
      const double m = a[rw[r].mi] / d;
      if (m != 0.0) v[rw[r].pj] -= m * x;
    }
  }
  back_pass(piv, ck, pk, a, v);
}

LuFactors FixedLu::factors(std::span<const double> jm) const {
  LuFactors out;
  factors_into(jm, out);
  return out;
}

// Clearing keeps the vectors' capacity, so repeated calls can avoid allocation. Zero multipliers
// and zero U entries are dropped, which makes the list lengths depend on the values and not just
// on the structure.
void FixedLu::factors_into(std::span<const double> jm, LuFactors& target) const {
  if (jm.size() < n * n) base::fatal("FixedLu::factors: matrix shorter than n·n");
  target.l.clear();
  target.steps.clear();
  target.u.clear();
  const auto u32 = [](std::size_t v) { return static_cast<std::uint32_t>(v); };
  for (std::size_t j = 0; j < n; ++j) {
    const double p = jm[n * row_order[j] + col_order[j]];
    for (std::size_t k : l_structure[j]) {
      const double m = jm[n * row_order[k] + col_order[j]] / p;
      if (m != 0.0) target.l.push_back({u32(row_order[k]), u32(row_order[j]), m});
    }
  }
  // Steps are stored last first, so a back substitution can read them front to back. Each one
  // carries its range in u and the reciprocal of its pivot, turning the division into a
  // multiplication.
  for (std::size_t j = n; j-- > 0;) {
    const std::size_t begin = target.u.size();
    for (std::size_t u : u_structure[j]) {
      const double v = jm[n * row_order[j] + col_order[u]];
      if (v != 0.0) target.u.push_back({u32(row_order[u]), v});
    }
    target.steps.push_back(
        {u32(row_order[j]), u32(begin), u32(target.u.size()), 1.0 / jm[n * row_order[j] + col_order[j]]});
  }
}

// A full 2 by 2 matrix in natural order gives {2, 3}: the numerator and the updated diagonal.
// Entries 0 and 1 are read only as pivot row and do not appear.
std::vector<std::size_t> FixedLu::pattern() const {
  std::vector<std::size_t> out;
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t k : l_structure[j]) {
      out.push_back(n * row_order[k] + col_order[j]);
      for (std::size_t u : u_structure[j]) out.push_back(n * row_order[k] + col_order[u]);
    }
  }
  return out;
}

// Word order matters, so the same lists in another sequence give another value. The floor is not
// hashed: programs that differ only in their floor share a fingerprint.
std::uint64_t FixedLu::fingerprint() const {
  std::uint64_t h = fnv_word(kFnvOffset, static_cast<std::uint64_t>(n));
  for (const PivotOp& p : piv) {
    for (std::uint32_t w : {p.diag, p.pi, p.pin, p.rows_begin, p.rows_end, p.cks_begin, p.cks_end}) h = fnv_word(h, w);
  }
  for (const RowOp& r : rows) {
    for (std::uint32_t w : {r.pj, r.mi, r.pjn}) h = fnv_word(h, w);
  }
  for (std::uint32_t w : cks) h = fnv_word(h, w);
  for (std::uint32_t w : pks) h = fnv_word(h, w);
  return h;
}

// Pivots are in neither structure list, so the factors hold l_entries + n + u_entries positions in
// total.
FixedLuStats FixedLu::stats() const {
  FixedLuStats st{0, n, 0};
  for (const auto& l : l_structure) st.l_entries += l.size();
  for (const auto& u : u_structure) st.u_entries += u.size();
  return st;
}

}  // namespace solver
