// The solution kernel in lanes of four doubles. Only this file's functions carry the AVX
// target, so nothing shared with the rest of the build is compiled for it.
#include <algorithm>
#include <cstddef>

#include "solver/src/rt_blocks/solution_kernel.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>
#define PELM_KERNEL_AVX 1
#endif

namespace solver::solution_kernel {

#if defined(PELM_KERNEL_AVX)
namespace {

#define PELM_AVX __attribute__((target("avx")))

// Clears the sign bit, the one bit set in -0.0.
PELM_AVX inline __m128d abs2(__m128d a) { return _mm_andnot_pd(_mm_set1_pd(-0.0), a); }

// count (1 or 2) unknowns of one pair: dx = s - x, trial = x + dx; bad gathers |dx| > limit
// or NaN over the lanes written.
PELM_AVX inline void finish_pair(__m128d s, const double* x, double* dx, double* t, std::size_t count,
                                 __m128d limit, __m128d& bad) {
  if (count == 2) {
    const __m128d xr = _mm_loadu_pd(x);
    const __m128d d = _mm_sub_pd(s, xr);
    _mm_storeu_pd(dx, d);
    _mm_storeu_pd(t, _mm_add_pd(xr, d));
    // Not-less-or-equal is also true for NaN, where a plain greater-than would be false and let it
    // pass.
    bad = _mm_or_pd(bad, _mm_cmpnle_pd(abs2(d), limit));
  } else {
    // The single-lane load and stores touch one double each, so nothing past the last unknown is
    // read from x or written.
    const __m128d xr = _mm_load_sd(x);
    const __m128d d = _mm_sub_sd(s, xr);
    _mm_store_sd(dx, d);
    _mm_store_sd(t, _mm_add_sd(xr, d));
    // The upper lane of d still holds the pad's sum from s. Copying the low lane over it keeps
    // that value out of the test.
    bad = _mm_or_pd(bad, _mm_cmpnle_pd(abs2(_mm_unpacklo_pd(d, d)), limit));
  }
}

// Unknowns [r0, min(r0 + 4 Q, n)).
template <std::size_t Q>
PELM_AVX bool chunk4(const double* base, const double* per_source, std::size_t stride, const double* values2,
                     std::size_t m, std::size_t r0, Out out) {
  // Base and source columns are loaded in whole groups of four, so both must be readable up to the
  // next multiple of four: with n = 17 the second chunk reads entries 16 to 19.
  __m256d acc[Q];
#pragma GCC unroll 4
  for (std::size_t q = 0; q < Q; ++q) acc[q] = _mm256_loadu_pd(base + r0 + 4 * q);
  for (std::size_t j = 0; j < m; ++j) {
    // Each value is stored twice in a row, so a step of two reaches the first copy of value j.
    const __m256d vj = _mm256_broadcast_sd(values2 + 2 * j);
    const double* col = per_source + j * stride + r0;
#pragma GCC unroll 4
    // Multiply and add stay separate and the sources stay in order; a fused step rounds once
    // instead of twice and could change the last bits.
    for (std::size_t q = 0; q < Q; ++q) acc[q] = _mm256_add_pd(acc[q], _mm256_mul_pd(_mm256_loadu_pd(col + 4 * q), vj));
  }
  const __m256d limit = _mm256_set1_pd(out.limit);
  const __m256d sign = _mm256_set1_pd(-0.0);
  __m256d bad = _mm256_setzero_pd();
  const double* x = out.x + r0;
  double* dx = out.dx + r0;
  double* t = out.trial + r0;
#pragma GCC unroll 4
  for (std::size_t q = 0; q + 1 < Q; ++q) {
    const __m256d xr = _mm256_loadu_pd(x + 4 * q);
    const __m256d d = _mm256_sub_pd(acc[q], xr);
    _mm256_storeu_pd(dx + 4 * q, d);
    _mm256_storeu_pd(t + 4 * q, _mm256_add_pd(xr, d));
    bad = _mm256_or_pd(bad, _mm256_cmp_pd(_mm256_andnot_pd(sign, d), limit, _CMP_NLE_UQ));
  }
  // The last group of four may run past n: its pad lanes are neither read from x nor written.
  const std::size_t last = 4 * (Q - 1);
  // With n = 23 and r0 = 16, Q is 2, last is 4 and left is 3: unknowns 20 and 21 go as a pair and
  // 22 alone.
  const std::size_t left = std::min<std::size_t>(out.n - r0 - last, 4);
  if (left == 4) {
    const __m256d xr = _mm256_loadu_pd(x + last);
    const __m256d d = _mm256_sub_pd(acc[Q - 1], xr);
    _mm256_storeu_pd(dx + last, d);
    _mm256_storeu_pd(t + last, _mm256_add_pd(xr, d));
    bad = _mm256_or_pd(bad, _mm256_cmp_pd(_mm256_andnot_pd(sign, d), limit, _CMP_NLE_UQ));
  }
  // Folds the upper half onto the lower, so that the partial group below can add its result to the
  // same two-lane mask.
  __m128d bad2 = _mm_or_pd(_mm256_castpd256_pd128(bad), _mm256_extractf128_pd(bad, 1));
  if (left < 4) {
    const __m128d limit2 = _mm256_castpd256_pd128(limit);
    finish_pair(_mm256_castpd256_pd128(acc[Q - 1]), x + last, dx + last, t + last, std::min<std::size_t>(left, 2),
                limit2, bad2);
    if (left == 3) {
      finish_pair(_mm256_extractf128_pd(acc[Q - 1], 1), x + last + 2, dx + last + 2, t + last + 2, 1, limit2, bad2);
    }
  }
  // A failed comparison sets all bits of its lane, so one sign bit in the mask is enough to report
  // failure.
  return _mm_movemask_pd(bad2) == 0;
}

PELM_AVX bool solve4(const double* base, const double* per_source, const double* values2, std::size_t m, Out out) {
  const std::size_t stride = lanes::padded(out.n);
  bool within = true;
  for (std::size_t r0 = 0; r0 < out.n; r0 += 16) {
    bool w = true;
    // Rounds up to whole groups of four: 5 unknowns left take two groups, 13 or more take four.
    switch ((std::min<std::size_t>(out.n - r0, 16) + 3) / 4) {
      case 1: w = chunk4<1>(base, per_source, stride, values2, m, r0, out); break;
      case 2: w = chunk4<2>(base, per_source, stride, values2, m, r0, out); break;
      case 3: w = chunk4<3>(base, per_source, stride, values2, m, r0, out); break;
      default: w = chunk4<4>(base, per_source, stride, values2, m, r0, out); break;
    }
    // A chunk beyond the limit does not stop the loop, so dx and trial are filled for all n
    // unknowns even when the result is false.
    within = within && w;
  }
  return within;
}

#undef PELM_AVX

}  // namespace

// Makes no check of the processor: the caller must choose this path only where AVX instructions
// can run.
bool solve_avx(const double* base, const double* per_source, const double* values2, std::size_t m, Out out) {
  return solve4(base, per_source, values2, m, out);
}

#else

bool solve_avx(const double* base, const double* per_source, const double* values2, std::size_t m, Out out) {
  return solve_pairs(base, per_source, values2, m, out);
}

#endif

}  // namespace solver::solution_kernel
