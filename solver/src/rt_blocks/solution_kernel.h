// The fast path's solution from its stored parts: x_new = base + sum over sources j (in order)
// of per_source_j * value_j, with per_source source by source over the lane-padded unknowns
// (entry r of source j at j * padded(n) + r; pad entries 0). Unknowns go sixteen at a time,
// their sums held in registers across the sources; each lane rounds as the scalar sum would.
#pragma once

#include <algorithm>
#include <cstddef>

#include "solver/src/rt_blocks/lanes.h"

namespace solver::solution_kernel {

struct Out {
  const double* x;  // present point, n
  double* dx;       // x_new - x, n
  double* trial;    // x + dx, n
  std::size_t n;
  double limit;  // bound of |dx|
};

// Unknowns [r0, min(r0 + 2 P, n)); false when some |dx| there is beyond out.limit or NaN.
template <std::size_t P>
bool chunk(const double* base, const double* per_source, std::size_t stride, const double* values2, std::size_t m,
           std::size_t r0, Out out) {
  lanes::D2 acc[P];
#pragma GCC unroll 8
  for (std::size_t p = 0; p < P; ++p) acc[p] = lanes::load(base + r0 + 2 * p);
  for (std::size_t j = 0; j < m; ++j) {
    const lanes::D2 vj = lanes::load(values2 + 2 * j);
    const double* col = per_source + j * stride + r0;
#pragma GCC unroll 8
    for (std::size_t p = 0; p < P; ++p) acc[p] = acc[p] + lanes::load(col + 2 * p) * vj;
  }
  const lanes::D2 limit = lanes::splat(out.limit);
  lanes::Within within;
  const double* x = out.x + r0;
  double* dx = out.dx + r0;
  double* t = out.trial + r0;
#pragma GCC unroll 8
  for (std::size_t p = 0; p + 1 < P; ++p) {
    const lanes::D2 xr = lanes::load(x + 2 * p);
    const lanes::D2 d = acc[p] - xr;
    lanes::store(dx + 2 * p, d);
    lanes::store(t + 2 * p, xr + d);
    within.add(d, limit);
  }
  const std::size_t last = 2 * (P - 1);
  if (r0 + last + 1 < out.n) {
    const lanes::D2 xr = lanes::load(x + last);
    const lanes::D2 d = acc[P - 1] - xr;
    lanes::store(dx + last, d);
    lanes::store(t + last, xr + d);
    within.add(d, limit);
  } else {
    const double d = lanes::lane0(acc[P - 1]) - x[last];
    dx[last] = d;
    t[last] = x[last] + d;
    within.add(lanes::splat(d), limit);
  }
  return within.all();
}

// values2: each source value twice (m pairs). False when some |dx| is beyond out.limit or NaN.
inline bool solve(const double* base, const double* per_source, const double* values2, std::size_t m, Out out) {
  const std::size_t stride = lanes::padded(out.n);
  bool within = true;
  for (std::size_t r0 = 0; r0 < out.n; r0 += 16) {
    bool w = true;
    switch ((std::min<std::size_t>(out.n - r0, 16) + 1) / 2) {
      case 1: w = chunk<1>(base, per_source, stride, values2, m, r0, out); break;
      case 2: w = chunk<2>(base, per_source, stride, values2, m, r0, out); break;
      case 3: w = chunk<3>(base, per_source, stride, values2, m, r0, out); break;
      case 4: w = chunk<4>(base, per_source, stride, values2, m, r0, out); break;
      case 5: w = chunk<5>(base, per_source, stride, values2, m, r0, out); break;
      case 6: w = chunk<6>(base, per_source, stride, values2, m, r0, out); break;
      case 7: w = chunk<7>(base, per_source, stride, values2, m, r0, out); break;
      default: w = chunk<8>(base, per_source, stride, values2, m, r0, out); break;
    }
    within = within && w;
  }
  return within;
}

}  // namespace solver::solution_kernel
