// Test fixtures for the modal module: seeded random numbers, dense helpers and synthetic state
// spaces with prescribed modes (block-diagonal modal matrix in an orthogonal basis, so the
// inverse basis is exact: Q⁻¹ = Qᵀ).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/src/env.h"
#include "solver/src/modal/state_space.h"

namespace modal_test {

// Seed from MODAL_TEST_SEED when set, else the given default; tests print it.
inline std::uint64_t test_seed(std::uint64_t fallback) {
  if (auto s = base::env_var("MODAL_TEST_SEED")) return std::strtoull(s->c_str(), nullptr, 10);
  return fallback;
}

inline std::vector<double> random_matrix(std::mt19937_64& rng, std::size_t n, double lo = -1.0, double hi = 1.0) {
  std::uniform_real_distribution<double> dist(lo, hi);
  std::vector<double> m(n * n);
  for (double& x : m) x = dist(rng);
  return m;
}

inline std::vector<double> matmul(const std::vector<double>& a, const std::vector<double>& b, std::size_t n) {
  std::vector<double> c(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k < n; ++k)
      for (std::size_t j = 0; j < n; ++j) c[i * n + j] += a[i * n + k] * b[k * n + j];
  return c;
}

inline std::vector<double> transpose(const std::vector<double>& a, std::size_t n) {
  std::vector<double> t(n * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) t[j * n + i] = a[i * n + j];
  return t;
}

// Product of two Householder reflections I − 2·u·uᵀ/(uᵀu): orthogonal and dense.
inline std::vector<double> random_orthogonal(std::mt19937_64& rng, std::size_t n) {
  std::normal_distribution<double> dist(0.0, 1.0);
  std::vector<double> q(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) q[i * n + i] = 1.0;
  for (int r = 0; r < 2; ++r) {
    std::vector<double> u(n);
    double uu = 0.0;
    for (double& x : u) {
      x = dist(rng);
      uu += x * x;
    }
    std::vector<double> h(n * n);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) h[i * n + j] = (i == j ? 1.0 : 0.0) - 2.0 * u[i] * u[j] / uu;
    q = matmul(q, h, n);
  }
  return q;
}

// A modal section as designed: a real pole (im == 0) with weights b0, c0, or a pair
// re ± i·im with its coordinate block [[re, im], [−im, re]] and weights (b0, b1), (c0, c1).
struct Section {
  double re;
  double im;
  double b0, c0;
  double b1 = 0.0, c1 = 0.0;
};

inline std::size_t dimension(const std::vector<Section>& sections) {
  std::size_t n = 0;
  for (const Section& s : sections) n += s.im != 0.0 ? 2 : 1;
  return n;
}

// a = Q·Λ·Qᵀ, b = Q·b', c = c'·Qᵀ.
inline solver::StateSpace synthetic(const std::vector<Section>& sections, double d, std::mt19937_64& rng) {
  const std::size_t n = dimension(sections);
  std::vector<double> lam(n * n, 0.0), bm(n, 0.0), cm(n, 0.0);
  std::size_t k = 0;
  for (const Section& s : sections) {
    lam[k * n + k] = s.re;
    bm[k] = s.b0;
    cm[k] = s.c0;
    if (s.im != 0.0) {
      lam[k * n + k + 1] = s.im;
      lam[(k + 1) * n + k] = -s.im;
      lam[(k + 1) * n + k + 1] = s.re;
      bm[k + 1] = s.b1;
      cm[k + 1] = s.c1;
      k += 2;
    } else {
      k += 1;
    }
  }
  const std::vector<double> q = random_orthogonal(rng, n);
  solver::StateSpace ss;
  ss.n = n;
  ss.a = matmul(matmul(q, lam, n), transpose(q, n), n);
  ss.b.assign(n, 0.0);
  ss.c.assign(n, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      ss.b[i] += q[i * n + j] * bm[j];
      ss.c[i] += cm[j] * q[i * n + j];  // (c'·Qᵀ)[i] = Σ_j c'[j]·Q[i][j]
    }
  ss.x0.assign(n, 0.0);
  ss.d = d;
  return ss;
}

// Reference simulation of y = c·x + d·u, x ← a·x + b·u from state x (changed in place).
inline std::vector<double> simulate(const solver::StateSpace& ss, std::vector<double>& x,
                                    const std::vector<double>& input) {
  const std::size_t n = ss.n;
  std::vector<double> y;
  std::vector<double> next(n);
  for (double u : input) {
    double out = ss.d * u;
    for (std::size_t j = 0; j < n; ++j) out += ss.c[j] * x[j];
    y.push_back(out);
    for (std::size_t j = 0; j < n; ++j) {
      double s = ss.b[j] * u;
      for (std::size_t l = 0; l < n; ++l) s += ss.a[j * n + l] * x[l];
      next[j] = s;
    }
    x.swap(next);
  }
  return y;
}

}  // namespace modal_test
