// A single-input single-output modal filter built from a discrete state space: the state
// matrix is diagonalised (eigen_real, lu_inverse), every real eigenvalue becomes a first-order
// section, every complex-conjugate pair a second-order section in rotation form, and sections
// whose weight is negligible against the whole are dropped.
//
// In modal coordinates z = V⁻¹·x the recurrence x' = A·x + b·u, y = c·x + d·u becomes
//   z' = Λ·z + b'·u,  y = c'·z + d·u,  b' = V⁻¹·b,  c' = c·V,
// where a pair's 2×2 block of Λ is [[re, im], [−im, re]] (see EigenDecomposition).
//
// step, reset, export_state and import_state are audio-thread operations: no allocation,
// no failure. build_modal_filter and check_modal_filter allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/src/cpu.h"
#include "base/src/fatal.h"
#include "base/src/result.h"
#include "solver/src/modal/state_space.h"

namespace solver {

struct RealMode {
  std::size_t index = 0;  // modal coordinate k
  double pole = 0.0;
  double b = 0.0;  // input weight
  double c = 0.0;  // output weight
};

struct ComplexMode {
  std::size_t index = 0;  // first of the two modal coordinates k, k+1
  double re = 0.0;        // eigenvalue re + i·im, im > 0
  double im = 0.0;
  double b0 = 0.0;  // input weights of the two coordinates
  double b1 = 0.0;
  double c0 = 0.0;  // output weights
  double c1 = 0.0;
};

// One real eigenvalue, or one complex pair at its first coordinate.
struct ModeEigenvalue {
  std::size_t index = 0;
  double re = 0.0;
  double im = 0.0;
};

#if defined(__SSE2__)
// One complex pair in SSE2 lanes: adds (c0·s0, c1·s1) of the state st = (s0, s1) to acc and
// writes the rotated state back; uu holds the input twice.
inline void modal_pair_step(const ComplexMode& m, double* st, __m128d uu, __m128d& acc) {
  const __m128d flip = _mm_set_pd(-0.0, 0.0);                    // negates the upper lane
  const __m128d s = _mm_loadu_pd(st);                            // (s0, s1)
  const __m128d sw = _mm_shuffle_pd(s, s, 1);                    // (s1, s0)
  const __m128d ri = _mm_loadu_pd(&m.re);                        // (re, im)
  const __m128d rr = _mm_unpacklo_pd(ri, ri);                    // (re, re)
  const __m128d ii = _mm_xor_pd(_mm_unpackhi_pd(ri, ri), flip);  // (im, −im)
  acc = _mm_add_pd(acc, _mm_mul_pd(_mm_loadu_pd(&m.c0), s));
  const __m128d rot = _mm_add_pd(_mm_mul_pd(rr, s), _mm_mul_pd(ii, sw));
  _mm_storeu_pd(st, _mm_add_pd(rot, _mm_mul_pd(_mm_loadu_pd(&m.b0), uu)));
}
#endif

struct ModalFilter {
  std::vector<RealMode> real_modes;                      // kept sections, eigenvalue order
  std::vector<ComplexMode> complex_modes;                // kept sections, eigenvalue order
  std::vector<double> real_state;                        // one per real mode
  std::vector<std::pair<double, double>> complex_state;  // (s0, s1) per complex mode
  std::vector<ModeEigenvalue> eigenvalues;               // every section, dropped ones included
  std::vector<double> coords;                            // n modal coordinates at the last import or reset
  std::vector<double> v;                                 // n×n eigenvector matrix, row-major
  std::vector<double> v_inv;                             // its inverse
  std::size_t n = 0;
  double d = 0.0;             // direct term
  std::uint64_t elapsed = 0;  // samples stepped since the last import or reset
  std::size_t kept = 0;       // modal coordinates run: real modes + 2 × complex modes
  double dropped = 0.0;       // dropped weight / total weight (diagnostic)

  // One sample: y = d·u + Σ c·s + Σ (c0·s0 + c1·s1), all from the states before the update;
  // then s ← b·u + pole·s and (s0, s1) ← (im·s1 + re·s0 + b0·u, re·s1 − im·s0 + b1·u).
  // The states are updated exactly as written; the output is summed in four partial sums
  // (real sections alternately into two, each pair's two lanes over alternate pairs into two
  // more), so the sum is not a serial chain through every section.
  double step(double u) {
    if (real_state.size() != real_modes.size() || complex_state.size() != complex_modes.size()) {
      base::fatal("ModalFilter::step: section states do not match the sections");
    }
    // Local pointers: the state stores may alias the vectors' own fields as far as the
    // compiler knows, which would reload every data pointer after each store.
    const std::size_t nr = real_modes.size();
    const RealMode* rm = real_modes.data();
    double* rs = real_state.data();
    double ra = d * u;
    double rb = 0.0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Two sections side by side: the even one in the lower lane (ra), the odd one in the upper (rb).
    if (nr >= 2) {
      const __m128d uu = _mm_set1_pd(u);
      __m128d acc = _mm_set_pd(0.0, ra);
      for (; i + 1 < nr; i += 2) {
        const RealMode& m0 = rm[i];
        const RealMode& m1 = rm[i + 1];
        const __m128d st = _mm_loadu_pd(rs + i);
        const __m128d c = _mm_loadh_pd(_mm_load_sd(&m0.c), &m1.c);
        const __m128d b = _mm_loadh_pd(_mm_load_sd(&m0.b), &m1.b);
        const __m128d pole = _mm_loadh_pd(_mm_load_sd(&m0.pole), &m1.pole);
        acc = _mm_add_pd(acc, _mm_mul_pd(c, st));
        _mm_storeu_pd(rs + i, _mm_add_pd(_mm_mul_pd(b, uu), _mm_mul_pd(pole, st)));
      }
      ra = _mm_cvtsd_f64(acc);
      rb = _mm_cvtsd_f64(_mm_unpackhi_pd(acc, acc));
    }
#endif
    for (; i + 1 < nr; i += 2) {
      const RealMode& m0 = rm[i];
      const RealMode& m1 = rm[i + 1];
      const double s0 = rs[i];
      const double s1 = rs[i + 1];
      ra = ra + m0.c * s0;
      rb = rb + m1.c * s1;
      rs[i] = m0.b * u + m0.pole * s0;
      rs[i + 1] = m1.b * u + m1.pole * s1;
    }
    if (i < nr) {
      const RealMode& m = rm[i];
      const double s = rs[i];
      ra = ra + m.c * s;
      rs[i] = m.b * u + m.pole * s;
    }
    const double y = (ra + rb) + step_complex(u);
    ++elapsed;
    return y;
  }

  // Back to rest: section states and modal coordinates 0, elapsed 0.
  void reset();

  // The full state x of the network the filter stands for: the coordinates of the last
  // import advanced by `elapsed` samples without input (dropped sections too), overwritten by
  // the live states of the running sections, mapped back through v. out needs at least n
  // entries, scratch exactly n.
  void export_state(std::span<double> out, std::span<double> scratch) const;

  // Takes over the full state x (at least n entries): coords = v_inv·x, sections start from
  // their coordinates, elapsed 0.
  void import_state(std::span<const double> x);

  // The pairs' share of step: updates their states, returns Σ (c0·s0 + c1·s1) of the states
  // before the update as lane sums over even and odd pairs. Two pairs at a time in lanes of
  // four where the processor has AVX, else one pair at a time; the two give the same bits.
  double step_complex(double u) { return base::cpu_has_avx() ? step_complex_fours(u) : step_complex_pairs(u); }

  // step_complex with an even pair and the next odd one side by side in the lanes of four
  // (modal_filter_avx.cpp); step_complex_pairs where the processor lacks AVX.
  double step_complex_fours(double u);

  double step_complex_pairs(double u) {
    const std::size_t nc = complex_modes.size();
    if (nc == 0) return 0.0;
#if defined(__SSE2__)
    const __m128d uu = _mm_set1_pd(u);
    static_assert(sizeof(std::pair<double, double>) == 2 * sizeof(double));
    const ComplexMode* cm = complex_modes.data();
    double* cs = &complex_state.data()->first;
    const auto pair = [&](std::size_t k, __m128d& acc) { modal_pair_step(cm[k], cs + 2 * k, uu, acc); };
    __m128d even = _mm_setzero_pd();
    __m128d odd = _mm_setzero_pd();
    std::size_t k = 0;
    for (; k + 1 < nc; k += 2) {
      pair(k, even);
      pair(k + 1, odd);
    }
    if (k < nc) pair(k, even);
    const __m128d sum = _mm_add_pd(even, odd);
    return _mm_cvtsd_f64(sum) + _mm_cvtsd_f64(_mm_unpackhi_pd(sum, sum));
#else
    double acc[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
    for (std::size_t k = 0; k < nc; ++k) {
      const ComplexMode& m = complex_modes[k];
      auto& [s0, s1] = complex_state[k];
      acc[k & 1][0] = acc[k & 1][0] + m.c0 * s0;
      acc[k & 1][1] = acc[k & 1][1] + m.c1 * s1;
      const double n0 = (m.re * s0 + m.im * s1) + m.b0 * u;
      const double n1 = (m.re * s1 + -m.im * s0) + m.b1 * u;
      s0 = n0;
      s1 = n1;
    }
    return (acc[0][0] + acc[1][0]) + (acc[0][1] + acc[1][1]);
#endif
  }
};

// Diagonalises ss (fields a, b, c, d, n; x0 and y0 are not read) and keeps the sections whose
// weight is at least tol × the total weight (all of them when tol ≤ 0). Errors:
//   "eig: QR nekonvergovalo", "eig: vlastné vektory sú singulárne",
//   "eig: rozklad nesedí (chyba {:.2e} voči {:.2e})".
base::Result<ModalFilter> build_modal_filter(const StateSpace& ss, double tol);

struct ModalCheck {
  double max_error = 0.0;      // largest |filter output − state-space output|
  double max_reference = 0.0;  // largest |state-space output|
};

// Runs a copy of the filter from rest and the state space from a zero state on a unit impulse
// for `samples` samples. A NaN output difference counts as an infinite error.
ModalCheck check_modal_filter(const ModalFilter& filter, const StateSpace& ss, std::size_t samples);

}  // namespace solver
