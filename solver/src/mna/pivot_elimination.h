// Dense Gaussian elimination with partial pivoting: the one elimination behind every dense
// solve, factorisation and inversion of the library. Callers keep their own pivot rule (how a
// NaN or a small pivot is judged) and choose the sweep; the arithmetic of each step is fixed,
// so a caller's results do not depend on which of them it is.
//
// Matrices are row-major spans of `rows` rows of `width` entries (entry (r, c) at r·width + c);
// the first `n` columns are eliminated, further columns are carried along (an augmented block).
// Longer spans are allowed; the caller checks that the spans are long enough.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace solver {

// How the pivot of a column is chosen and when it is refused. The search runs down the column
// from the diagonal and keeps the first candidate of strictly largest magnitude (so a NaN
// candidate never displaces a number); with `number_beats_nan` a number also displaces a NaN
// best. The best magnitude passes when it is at least `floor` (above it when `floor_passes` is
// false); a NaN best passes when `nan_passes`.
struct PivotRule {
  double floor = 0.0;
  bool floor_passes = true;
  bool nan_passes = true;
  bool number_beats_nan = false;

  bool better(double candidate, double best) const {
    return candidate > best || (number_beats_nan && std::isnan(best) && !std::isnan(candidate));
  }
  bool accepts(double best) const {
    if (std::isnan(best)) return nan_passes;
    return floor_passes ? best >= floor : best > floor;
  }
};

enum class Sweep : std::uint8_t {
  // Rows below the pivot are reduced and keep their multiplier in the pivot column: the first
  // n columns become L (unit, below the diagonal) and U (on and above it) of the row-swapped
  // matrix.
  Below,
  // The pivot row is divided by the pivot and every other row cleared: [A | B] becomes
  // [I | A⁻¹·B].
  GaussJordan,
};

inline double pivot_magnitude(double x) { return std::fabs(x); }
inline double pivot_magnitude(const std::complex<double>& x) { return std::abs(x); }

// Eliminates the first n columns of the n × width matrix `a`, swapping whole rows to bring
// each column's pivot onto the diagonal. `rhs`, when not empty (n entries, Sweep::Below only),
// is swapped and reduced with the rows; `perm`, when not empty (n entries), receives the row
// order: perm[k] is the original row that ended at row k. A zero multiplier skips its row (a
// NaN one does not). Answers the column whose pivot the rule refused (the matrix is then
// partly eliminated), or none.
template <Sweep sweep, class T>
[[nodiscard]] std::optional<std::size_t> eliminate(std::span<T> a, std::size_t n, std::size_t width,
                                                   const PivotRule& rule, std::span<T> rhs = {},
                                                   std::span<std::size_t> perm = {}) {
  T* const m = a.data();
  for (std::size_t i = 0; i < perm.size(); ++i) perm[i] = i;
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t t = k;
    double best = pivot_magnitude(m[k * width + k]);
    for (std::size_t r = k + 1; r < n; ++r) {
      const double mag = pivot_magnitude(m[r * width + k]);
      if (rule.better(mag, best)) {
        best = mag;
        t = r;
      }
    }
    if (!rule.accepts(best)) return k;
    if (t != k) {
      for (std::size_t c = 0; c < width; ++c) std::swap(m[k * width + c], m[t * width + c]);
      if (!rhs.empty()) std::swap(rhs[k], rhs[t]);
      if (!perm.empty()) std::swap(perm[k], perm[t]);
    }
    const T p = m[k * width + k];
    if constexpr (sweep == Sweep::Below) {
      for (std::size_t r = k + 1; r < n; ++r) {
        const T f = m[r * width + k] / p;
        m[r * width + k] = f;
        if (f == T{}) continue;
        for (std::size_t c = k + 1; c < width; ++c) m[r * width + c] -= f * m[k * width + c];
        if (!rhs.empty()) rhs[r] -= f * rhs[k];
      }
    } else {
      for (std::size_t c = 0; c < width; ++c) m[k * width + c] /= p;
      for (std::size_t r = 0; r < n; ++r) {
        const T f = m[r * width + k];
        if (r == k || f == T{}) continue;
        for (std::size_t c = 0; c < width; ++c) m[r * width + c] -= f * m[k * width + c];
      }
    }
  }
  return std::nullopt;
}

// How back substitution adds up a row: the sum of the known terms subtracted at once, or each
// term subtracted in turn (the two round differently).
enum class Accumulate : std::uint8_t { SumFirst, InTurn };

// x ← U⁻¹·x with U the upper triangle (diagonal included) of the n × n matrix `a` (row stride n).
template <Accumulate order, class T>
void back_substitute(std::span<const T> a, std::size_t n, std::span<T> x) {
  for (std::size_t i = n; i-- > 0;) {
    if constexpr (order == Accumulate::SumFirst) {
      T s{};
      for (std::size_t j = i + 1; j < n; ++j) s += a[i * n + j] * x[j];
      x[i] = (x[i] - s) / a[i * n + i];
    } else {
      T s = x[i];
      for (std::size_t j = i + 1; j < n; ++j) s -= a[i * n + j] * x[j];
      x[i] = s / a[i * n + i];
    }
  }
}

// x ← L⁻¹·x with L the unit lower triangle held below the diagonal of `a` (Sweep::Below).
template <class T>
void forward_substitute_unit(std::span<const T> a, std::size_t n, std::span<T> x) {
  for (std::size_t i = 0; i < n; ++i) {
    T s{};
    for (std::size_t j = 0; j < i; ++j) s += a[i * n + j] * x[j];
    x[i] = x[i] - s;
  }
}

}  // namespace solver
