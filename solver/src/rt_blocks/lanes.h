// Two doubles side by side for the per-sample loops of a block: SSE2 on x86-64 (every such
// target has it), the same operations one lane after the other elsewhere. Each lane rounds
// exactly as the scalar expression would: no fused or reordered arithmetic.
#pragma once

#include <cstddef>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PELM_LANES_SSE2 1
#endif

namespace solver::lanes {

// n rounded up to whole pairs: the stride of lane-padded vectors.
inline constexpr std::size_t padded(std::size_t n) { return n + (n & 1); }

#if defined(PELM_LANES_SSE2)

struct D2 {
  __m128d v;
};
inline D2 load(const double* p) { return {_mm_loadu_pd(p)}; }
inline void store(double* p, D2 a) { _mm_storeu_pd(p, a.v); }
inline D2 splat(double s) { return {_mm_set1_pd(s)}; }
inline D2 operator+(D2 a, D2 b) { return {_mm_add_pd(a.v, b.v)}; }
inline D2 operator-(D2 a, D2 b) { return {_mm_sub_pd(a.v, b.v)}; }
inline D2 operator*(D2 a, D2 b) { return {_mm_mul_pd(a.v, b.v)}; }
inline D2 abs(D2 a) { return {_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)}; }
inline double lane0(D2 a) { return _mm_cvtsd_f64(a.v); }

// Running test "every lane so far satisfied |v| <= limit" (false for NaN and beyond limit).
struct Within {
  __m128d bad = _mm_setzero_pd();
  void add(D2 a, D2 limit) { bad = _mm_or_pd(bad, _mm_cmpnle_pd(abs(a).v, limit.v)); }
  bool all() const { return _mm_movemask_pd(bad) == 0; }
};

// Running max of |v| over lanes, from 0 (NaN lanes do not count: pair it with Within).
struct AbsMax {
  __m128d m = _mm_setzero_pd();
  void add(D2 a) { m = _mm_max_pd(abs(a).v, m); }
  double value() const {
    const double hi = _mm_cvtsd_f64(_mm_unpackhi_pd(m, m));
    const double lo = _mm_cvtsd_f64(m);
    return hi > lo ? hi : lo;
  }
};

#else

struct D2 {
  double v[2];
};
inline D2 load(const double* p) { return {{p[0], p[1]}}; }
inline void store(double* p, D2 a) {
  p[0] = a.v[0];
  p[1] = a.v[1];
}
inline D2 splat(double s) { return {{s, s}}; }
inline D2 operator+(D2 a, D2 b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1]}}; }
inline D2 operator-(D2 a, D2 b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1]}}; }
inline D2 operator*(D2 a, D2 b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1]}}; }
inline D2 abs(D2 a) { return {{a.v[0] < 0.0 ? -a.v[0] : a.v[0], a.v[1] < 0.0 ? -a.v[1] : a.v[1]}}; }
inline double lane0(D2 a) { return a.v[0]; }

struct Within {
  bool ok = true;
  void add(D2 a, D2 limit) { ok = ok && abs(a).v[0] <= limit.v[0] && abs(a).v[1] <= limit.v[1]; }
  bool all() const { return ok; }
};

struct AbsMax {
  double m = 0.0;
  void add(D2 a) {
    for (double v : abs(a).v) m = v > m ? v : m;
  }
  double value() const { return m; }
};

#endif

}  // namespace solver::lanes
