// ModalFilter::step_complex in lanes of four doubles: an even pair in the lower half, the next
// odd pair in the upper, so each half does the pair lanes' operations in their order. Only this
// file's inner function carries the AVX target.
#include "solver/src/modal/modal_filter.h"

#include <cstddef>
#include <utility>

#include "base/src/cpu.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && defined(__SSE2__)
#include <immintrin.h>
#define PELM_MODAL_AVX 1
#endif

namespace solver {

#if defined(PELM_MODAL_AVX)
namespace {

#define PELM_AVX __attribute__((target("avx")))

// (p0[0], p0[1] | p1[0], p1[1])
PELM_AVX inline __m256d two_pairs(const double* p0, const double* p1) {
  return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p0)), _mm_loadu_pd(p1), 1);
}

PELM_AVX double complex_fours(const ComplexMode* cm, double* cs, std::size_t nc, double u) {
  const __m256d uu = _mm256_set1_pd(u);
  const __m256d flip = _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);  // negates the upper lane of each half
  __m256d acc = _mm256_setzero_pd();                         // (even pairs' sums | odd pairs' sums)
  std::size_t k = 0;
  for (; k + 1 < nc; k += 2) {
    const ComplexMode& m0 = cm[k];
    const ComplexMode& m1 = cm[k + 1];
    double* st = cs + 2 * k;
    const __m256d s = _mm256_loadu_pd(st);                                  // (s0, s1 | s0', s1')
    const __m256d sw = _mm256_permute_pd(s, 0b0101);                        // (s1, s0 | s1', s0')
    const __m256d ri = two_pairs(&m0.re, &m1.re);                           // (re, im | re', im')
    const __m256d rr = _mm256_permute_pd(ri, 0b0000);                       // (re, re | re', re')
    const __m256d ii = _mm256_xor_pd(_mm256_permute_pd(ri, 0b1111), flip);  // (im, −im | im', −im')
    acc = _mm256_add_pd(acc, _mm256_mul_pd(two_pairs(&m0.c0, &m1.c0), s));
    const __m256d rot = _mm256_add_pd(_mm256_mul_pd(rr, s), _mm256_mul_pd(ii, sw));
    _mm256_storeu_pd(st, _mm256_add_pd(rot, _mm256_mul_pd(two_pairs(&m0.b0, &m1.b0), uu)));
  }
  __m128d even = _mm256_castpd256_pd128(acc);
  const __m128d odd = _mm256_extractf128_pd(acc, 1);
  if (k < nc) modal_pair_step(cm[k], cs + 2 * k, _mm256_castpd256_pd128(uu), even);
  const __m128d sum = _mm_add_pd(even, odd);
  return _mm_cvtsd_f64(sum) + _mm_cvtsd_f64(_mm_unpackhi_pd(sum, sum));
}

#undef PELM_AVX

}  // namespace

double ModalFilter::step_complex_fours(double u) {
  if (!base::cpu_has_avx()) return step_complex_pairs(u);
  const std::size_t nc = complex_modes.size();
  if (nc == 0) return 0.0;
  static_assert(sizeof(std::pair<double, double>) == 2 * sizeof(double));
  return complex_fours(complex_modes.data(), &complex_state.data()->first, nc, u);
}

#else

double ModalFilter::step_complex_fours(double u) { return step_complex_pairs(u); }

#endif

}  // namespace solver
