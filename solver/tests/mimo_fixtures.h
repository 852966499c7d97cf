// Multi-input multi-output state spaces for the modal-model tests: prescribed modes in a random
// orthogonal basis (modal_fixtures.h) with random B, C, D, drift e and rest point, and the
// reference recursion δ' = A·δ + B·u + e, y = y0 + C·δ + D·u.
#pragma once

#include <random>
#include <vector>

#include "solver/src/modal_mimo/state_space_mimo.h"
#include "solver/tests/modal_fixtures.h"

namespace mimo_test {

inline std::vector<double> random_list(std::mt19937_64& rng, std::size_t len, double lo = -1.0, double hi = 1.0) {
  std::uniform_real_distribution<double> dist(lo, hi);
  std::vector<double> v(len);
  for (double& x : v) x = dist(rng);
  return v;
}

// A = Q·Λ·Qᵀ with the sections' modes; everything else random; e zero unless `drift`.
inline solver::StateSpaceMimo synthetic(const std::vector<modal_test::Section>& sections, std::size_t m, std::size_t p,
                                        bool drift, std::mt19937_64& rng) {
  const solver::StateSpace one = modal_test::synthetic(sections, 0.0, rng);
  const std::size_t n = one.n;
  solver::StateSpaceMimo ss;
  ss.n = n;
  ss.m = m;
  ss.p = p;
  ss.a = one.a;
  ss.b = random_list(rng, n * m);
  ss.c = random_list(rng, p * n);
  ss.d = random_list(rng, p * m);
  ss.e = drift ? random_list(rng, n, -0.1, 0.1) : std::vector<double>(n, 0.0);
  ss.x0 = random_list(rng, n);
  ss.y0 = random_list(rng, p);
  return ss;
}

// Outputs of the recursion from the deviation δ (changed in place), one row of p per input row
// of m.
inline std::vector<std::vector<double>> simulate(const solver::StateSpaceMimo& ss, std::vector<double>& delta,
                                                 const std::vector<std::vector<double>>& inputs) {
  const std::size_t n = ss.n, m = ss.m, p = ss.p;
  std::vector<std::vector<double>> out;
  std::vector<double> next(n);
  for (const std::vector<double>& u : inputs) {
    std::vector<double> y(p);
    for (std::size_t i = 0; i < p; ++i) {
      double s = ss.y0[i];
      for (std::size_t k = 0; k < n; ++k) s += ss.c[i * n + k] * delta[k];
      for (std::size_t j = 0; j < m; ++j) s += ss.d[i * m + j] * u[j];
      y[i] = s;
    }
    out.push_back(y);
    for (std::size_t r = 0; r < n; ++r) {
      double s = ss.e[r];
      for (std::size_t k = 0; k < n; ++k) s += ss.a[r * n + k] * delta[k];
      for (std::size_t j = 0; j < m; ++j) s += ss.b[r * m + j] * u[j];
      next[r] = s;
    }
    delta.swap(next);
  }
  return out;
}

}  // namespace mimo_test
