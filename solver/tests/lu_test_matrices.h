// Matrices for the LU tests: seeded random sparse systems of several structural kinds, and an
// independent reference solve (long double, complete pivoting).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/src/env.h"

namespace lutest {

// The seed of the randomised tests: PELM_TEST_SEED when set, else a fixed default. Printed so
// that a failure can be repeated.
inline std::uint64_t test_seed() {
  static const std::uint64_t seed = [] {
    std::uint64_t s = 20261221;
    if (auto v = base::env_var("PELM_TEST_SEED")) s = std::stoull(*v);
    std::printf("LU tests: seed %llu (set PELM_TEST_SEED to repeat)\n", static_cast<unsigned long long>(s));
    return s;
  }();
  return seed;
}

struct System {
  std::string kind;
  std::size_t n = 0;
  std::vector<double> a;  // row-major n×n
  std::vector<double> b;
};

enum class Kind {
  Unsymmetric,        // nonzero diagonal, random unsymmetric couplings, dominant diagonal
  Arrow,              // a hub row and column at a random position, the rest diagonal
  Blocks,             // disconnected blocks
  SmallIntegers,      // small integer entries: elimination cancels to exact zeros
  ZeroDiagonalPairs,  // 2×2 blocks [[0, c], [c', d]]: minimum degree meets the zero first
  WideScale,          // row scales spanning 1e-8 .. 1e8
};

inline const char* kind_name(Kind k) {
  switch (k) {
    case Kind::Unsymmetric: return "unsymmetric";
    case Kind::Arrow: return "arrow";
    case Kind::Blocks: return "blocks";
    case Kind::SmallIntegers: return "small integers";
    case Kind::ZeroDiagonalPairs: return "zero-diagonal pairs";
    case Kind::WideScale: return "wide scale";
  }
  return "?";
}

inline constexpr Kind kAllKinds[] = {Kind::Unsymmetric,       Kind::Arrow,    Kind::Blocks, Kind::SmallIntegers,
                                     Kind::ZeroDiagonalPairs, Kind::WideScale};

inline System random_system(Kind kind, std::size_t n, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> small(-3, 3);
  System s;
  s.kind = kind_name(kind);
  s.n = n;
  s.a.assign(n * n, 0.0);
  s.b.assign(n, 0.0);
  auto at = [&](std::size_t r, std::size_t c) -> double& { return s.a[r * n + c]; };
  const double density = 3.0 / static_cast<double>(n > 3 ? n : 3);
  switch (kind) {
    case Kind::Unsymmetric:
    case Kind::WideScale:
      for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t c = 0; c < n; ++c) {
          if (r != c && unit(rng) < density) at(r, c) = val(rng);
        }
      }
      break;
    case Kind::Arrow: {
      const std::size_t hub = std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
      for (std::size_t k = 0; k < n; ++k) {
        if (k == hub) continue;
        at(hub, k) = val(rng);
        at(k, hub) = val(rng);
      }
      break;
    }
    case Kind::Blocks: {
      std::size_t start = 0;
      while (start < n) {
        const std::size_t len = std::min<std::size_t>(n - start, std::uniform_int_distribution<std::size_t>(1, 5)(rng));
        for (std::size_t r = start; r < start + len; ++r) {
          for (std::size_t c = start; c < start + len; ++c) {
            if (r != c && unit(rng) < 0.7) at(r, c) = val(rng);
          }
        }
        start += len;
      }
      break;
    }
    case Kind::SmallIntegers:
      for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t c = 0; c < n; ++c) {
          if (r != c && unit(rng) < 2.0 * density) at(r, c) = small(rng);
        }
      }
      break;
    case Kind::ZeroDiagonalPairs:
      for (std::size_t r = 0; r + 1 < n; r += 2) {
        at(r, r + 1) = 1.0 + unit(rng);
        at(r + 1, r) = 1.0 + unit(rng);
      }
      break;
  }
  // Dominant diagonal (row sums of magnitudes plus a margin), except the zero diagonals.
  for (std::size_t r = 0; r < n; ++r) {
    double sum = 0.0;
    for (std::size_t c = 0; c < n; ++c) sum += std::fabs(at(r, c));
    if (kind == Kind::SmallIntegers) {
      at(r, r) = sum + 1.0 + static_cast<double>(std::uniform_int_distribution<int>(0, 2)(rng));
    } else if (kind == Kind::ZeroDiagonalPairs && r % 2 == 0 && r + 1 < n) {
      at(r, r) = 0.0;
    } else {
      at(r, r) = (sum + 0.5 + unit(rng)) * (unit(rng) < 0.5 ? -1.0 : 1.0);
    }
  }
  if (kind == Kind::WideScale) {
    for (std::size_t r = 0; r < n; ++r) {
      const double scale = std::pow(10.0, std::uniform_real_distribution<double>(-8.0, 8.0)(rng));
      for (std::size_t c = 0; c < n; ++c) at(r, c) *= scale;
    }
  }
  for (std::size_t r = 0; r < n; ++r) s.b[r] = kind == Kind::SmallIntegers ? small(rng) : val(rng);
  return s;
}

// Gaussian elimination with complete pivoting in long double; the reference solution.
inline std::vector<double> reference_solve(std::size_t n, const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<long double> m(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n * n));
  std::vector<long double> v(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
  std::vector<std::size_t> col(n);
  for (std::size_t i = 0; i < n; ++i) col[i] = i;
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t br = k, bc = k;
    long double best = -1;
    for (std::size_t r = k; r < n; ++r) {
      for (std::size_t c = k; c < n; ++c) {
        if (std::fabs(m[r * n + c]) > best) {
          best = std::fabs(m[r * n + c]);
          br = r;
          bc = c;
        }
      }
    }
    for (std::size_t c = 0; c < n; ++c) std::swap(m[k * n + c], m[br * n + c]);
    std::swap(v[k], v[br]);
    for (std::size_t r = 0; r < n; ++r) std::swap(m[r * n + k], m[r * n + bc]);
    std::swap(col[k], col[bc]);
    for (std::size_t r = k + 1; r < n; ++r) {
      const long double f = m[r * n + k] / m[k * n + k];
      for (std::size_t c = k; c < n; ++c) m[r * n + c] -= f * m[k * n + c];
      v[r] -= f * v[k];
    }
  }
  std::vector<long double> y(n);
  for (std::size_t i = n; i-- > 0;) {
    long double s = v[i];
    for (std::size_t j = i + 1; j < n; ++j) s -= m[i * n + j] * y[j];
    y[i] = s / m[i * n + i];
  }
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) x[col[i]] = static_cast<double>(y[i]);
  return x;
}

// Largest |x − ref| relative to the largest |ref| (absolute below 1).
inline double relative_error(const std::vector<double>& x, const std::vector<double>& ref) {
  double scale = 1.0, err = 0.0;
  for (double r : ref) scale = std::max(scale, std::fabs(r));
  for (std::size_t i = 0; i < ref.size(); ++i) err = std::max(err, std::fabs(x[i] - ref[i]));
  return std::isnan(err) ? INFINITY : err / scale;
}

}  // namespace lutest
