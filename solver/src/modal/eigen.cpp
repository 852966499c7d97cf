// Real nonsymmetric eigenproblem along the classical dense path (Wilkinson & Reinsch,
// Handbook for Automatic Computation II: balanc, orthes, hqr2), statement for statement in the
// published single-array form, with a sweep budget and the balancing undone at the end.
#include "solver/src/modal/eigen.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/src/fatal.h"
#include "solver/src/modal/detail/eigen_budget.h"

namespace solver {
namespace {

using Idx = std::ptrdiff_t;

constexpr double kEps = 0x1p-52;

struct Square {
  std::vector<double>& d;
  Idx n;
  double& operator()(Idx r, Idx c) { return d[static_cast<std::size_t>(r * n + c)]; }
};

bool all_finite(std::span<const double> xs) {
  return std::all_of(xs.begin(), xs.end(), [](double x) { return std::isfinite(x); });
}

// Scaling part of balanc, radix 2, no permutations: H ← D⁻¹·H·D with D = diag(scale).
// False when a row or column sum is not finite: the scaling loops would never end on an
// infinite column sum (inf/4 == inf).
bool balance(Square h, std::vector<double>& scale) {
  const Idx n = h.n;
  bool changed = true;
  while (changed) {
    changed = false;
    for (Idx i = 0; i < n; ++i) {
      double c = 0.0;
      double r = 0.0;
      for (Idx j = 0; j < n; ++j) {
        if (j == i) continue;
        c += std::abs(h(j, i));
        r += std::abs(h(i, j));
      }
      if (!std::isfinite(c + r)) return false;
      if (c == 0.0 || r == 0.0) continue;
      double f = 1.0;
      const double s = c + r;
      while (c < r / 2.0) {
        f *= 2.0;
        c *= 4.0;
      }
      while (c > 2.0 * r) {
        f /= 2.0;
        c /= 4.0;
      }
      if ((c + r) / f < 0.95 * s) {
        scale[static_cast<std::size_t>(i)] *= f;
        const double g = 1.0 / f;
        for (Idx j = 0; j < n; ++j) h(i, j) *= g;
        for (Idx j = 0; j < n; ++j) h(j, i) *= f;
        changed = true;
      }
    }
  }
  return true;
}

// orthes: Householder reduction to upper Hessenberg form, then the accumulated
// transformations in V (which starts as the identity).
void hessenberg(Square h, Square v) {
  const Idx n = h.n;
  const Idx high = n - 1;
  std::vector<double> ort_store(static_cast<std::size_t>(n), 0.0);
  auto ort = [&](Idx i) -> double& { return ort_store[static_cast<std::size_t>(i)]; };

  for (Idx m = 1; m <= high - 1; ++m) {
    double scale = 0.0;
    for (Idx i = m; i <= high; ++i) scale += std::abs(h(i, m - 1));
    if (scale == 0.0) continue;
    double hh = 0.0;
    for (Idx i = high; i >= m; --i) {
      ort(i) = h(i, m - 1) / scale;
      hh += ort(i) * ort(i);
    }
    double g = std::sqrt(hh);
    if (ort(m) > 0) g = -g;
    hh = hh - ort(m) * g;
    ort(m) = ort(m) - g;
    // H = (I − u·uᵀ/h)·H·(I − u·uᵀ/h)
    for (Idx j = m; j < n; ++j) {
      double f = 0.0;
      for (Idx i = high; i >= m; --i) f += ort(i) * h(i, j);
      f = f / hh;
      for (Idx i = m; i <= high; ++i) h(i, j) -= f * ort(i);
    }
    for (Idx i = 0; i <= high; ++i) {
      double f = 0.0;
      for (Idx j = high; j >= m; --j) f += ort(j) * h(i, j);
      f = f / hh;
      for (Idx j = m; j <= high; ++j) h(i, j) -= f * ort(j);
    }
    ort(m) = scale * ort(m);
    h(m, m - 1) = scale * g;
  }

  for (Idx m = high - 1; m >= 1; --m) {
    if (h(m, m - 1) == 0.0) continue;
    for (Idx i = m + 1; i <= high; ++i) ort(i) = h(i, m - 1);
    for (Idx j = m; j <= high; ++j) {
      double g = 0.0;
      for (Idx i = m; i <= high; ++i) g += ort(i) * v(i, j);
      // Double division avoids possible underflow.
      g = (g / ort(m)) / h(m, m - 1);
      for (Idx i = m; i <= high; ++i) v(i, j) += g * ort(i);
    }
  }
}

// Complex division (xr + i·xi)/(yr + i·yi) by Smith's method.
void cdiv(double xr, double xi, double yr, double yi, double& qr, double& qi) {
  if (std::abs(yr) > std::abs(yi)) {
    const double r = yi / yr;
    const double d = yr + r * yi;
    qr = (xr + r * xi) / d;
    qi = (xi - r * xr) / d;
  } else {
    const double r = yr / yi;
    const double d = yi + r * yr;
    qr = (r * xr + xi) / d;
    qi = (r * xi - xr) / d;
  }
}

// hqr2: shifted double-step QR iteration on the Hessenberg matrix H with the transformations
// accumulated in V, then back-substitution for the eigenvectors of the quasi-triangular form
// and back-transformation. norm = Σ|H[i][j]| over j ≥ i−1 must be positive. False when the
// sweep budget is exhausted.
bool hqr2(Square h, Square v, std::vector<double>& d, std::vector<double>& e, double norm, std::size_t max_sweeps) {
  const Idx nn = h.n;
  Idx n = nn - 1;
  double exshift = 0.0;
  double p = 0, q = 0, r = 0, s = 0, z = 0, t = 0, w = 0, x = 0, y = 0;
  auto dd = [&](Idx i) -> double& { return d[static_cast<std::size_t>(i)]; };
  auto ee = [&](Idx i) -> double& { return e[static_cast<std::size_t>(i)]; };

  int iter = 0;
  std::size_t sweeps = 0;
  while (n >= 0) {
    // Look for a single small subdiagonal element.
    Idx l = n;
    while (l > 0) {
      s = std::abs(h(l - 1, l - 1)) + std::abs(h(l, l));
      if (s == 0.0) s = norm;
      if (std::abs(h(l, l - 1)) < kEps * s) break;
      --l;
    }

    if (l == n) {
      // One root.
      h(n, n) = h(n, n) + exshift;
      dd(n) = h(n, n);
      ee(n) = 0.0;
      --n;
      iter = 0;
    } else if (l == n - 1) {
      // Two roots.
      w = h(n, n - 1) * h(n - 1, n);
      p = (h(n - 1, n - 1) - h(n, n)) / 2.0;
      q = p * p + w;
      z = std::sqrt(std::abs(q));
      h(n, n) = h(n, n) + exshift;
      h(n - 1, n - 1) = h(n - 1, n - 1) + exshift;
      x = h(n, n);
      if (q >= 0) {
        // Real pair.
        z = p >= 0 ? p + z : p - z;
        dd(n - 1) = x + z;
        dd(n) = dd(n - 1);
        if (z != 0.0) dd(n) = x - w / z;
        ee(n - 1) = 0.0;
        ee(n) = 0.0;
        x = h(n, n - 1);
        s = std::abs(x) + std::abs(z);
        p = x / s;
        q = z / s;
        r = std::sqrt(p * p + q * q);
        p = p / r;
        q = q / r;
        for (Idx j = n - 1; j < nn; ++j) {
          z = h(n - 1, j);
          h(n - 1, j) = q * z + p * h(n, j);
          h(n, j) = q * h(n, j) - p * z;
        }
        for (Idx i = 0; i <= n; ++i) {
          z = h(i, n - 1);
          h(i, n - 1) = q * z + p * h(i, n);
          h(i, n) = q * h(i, n) - p * z;
        }
        for (Idx i = 0; i < nn; ++i) {
          z = v(i, n - 1);
          v(i, n - 1) = q * z + p * v(i, n);
          v(i, n) = q * v(i, n) - p * z;
        }
      } else {
        // Complex pair.
        dd(n - 1) = x + p;
        dd(n) = x + p;
        ee(n - 1) = z;
        ee(n) = -z;
      }
      n = n - 2;
      iter = 0;
    } else {
      // No convergence yet: form the shift.
      x = h(n, n);
      y = 0.0;
      w = 0.0;
      if (l < n) {
        y = h(n - 1, n - 1);
        w = h(n, n - 1) * h(n - 1, n);
      }
      // Wilkinson's original ad hoc shift.
      if (iter == 10) {
        exshift += x;
        for (Idx i = 0; i <= n; ++i) h(i, i) -= x;
        s = std::abs(h(n, n - 1)) + std::abs(h(n - 1, n - 2));
        x = y = 0.75 * s;
        w = -0.4375 * s * s;
      }
      // The later ad hoc shift.
      if (iter == 30) {
        s = (y - x) / 2.0;
        s = s * s + w;
        if (s > 0) {
          s = std::sqrt(s);
          if (y < x) s = -s;
          s = (y - x) / 2.0 + s;
          s = x - w / s;
          for (Idx i = 0; i <= n; ++i) h(i, i) -= s;
          exshift += s;
          x = y = w = 0.964;
        }
      }
      ++sweeps;
      if (sweeps > max_sweeps) return false;
      ++iter;

      // Look for two consecutive small subdiagonal elements.
      Idx m = n - 2;
      while (m >= l) {
        z = h(m, m);
        r = x - z;
        s = y - z;
        p = (r * s - w) / h(m + 1, m) + h(m, m + 1);
        q = h(m + 1, m + 1) - z - r - s;
        r = h(m + 2, m + 1);
        s = std::abs(p) + std::abs(q) + std::abs(r);
        p = p / s;
        q = q / s;
        r = r / s;
        if (m == l) break;
        if (std::abs(h(m, m - 1)) * (std::abs(q) + std::abs(r)) <
            kEps * (std::abs(p) * (std::abs(h(m - 1, m - 1)) + std::abs(z) + std::abs(h(m + 1, m + 1))))) {
          break;
        }
        --m;
      }

      for (Idx i = m + 2; i <= n; ++i) {
        h(i, i - 2) = 0.0;
        if (i > m + 2) h(i, i - 3) = 0.0;
      }

      // Double QR step on rows l..n and columns m..n.
      for (Idx k = m; k <= n - 1; ++k) {
        const bool notlast = k != n - 1;
        if (k != m) {
          p = h(k, k - 1);
          q = h(k + 1, k - 1);
          r = notlast ? h(k + 2, k - 1) : 0.0;
          x = std::abs(p) + std::abs(q) + std::abs(r);
          if (x == 0.0) continue;
          p = p / x;
          q = q / x;
          r = r / x;
        }
        s = std::sqrt(p * p + q * q + r * r);
        if (p < 0) s = -s;
        if (s == 0) continue;
        if (k != m) {
          h(k, k - 1) = -s * x;
        } else if (l != m) {
          h(k, k - 1) = -h(k, k - 1);
        }
        p = p + s;
        x = p / s;
        y = q / s;
        z = r / s;
        q = q / p;
        r = r / p;
        for (Idx j = k; j < nn; ++j) {
          p = h(k, j) + q * h(k + 1, j);
          if (notlast) {
            p = p + r * h(k + 2, j);
            h(k + 2, j) = h(k + 2, j) - p * z;
          }
          h(k, j) = h(k, j) - p * x;
          h(k + 1, j) = h(k + 1, j) - p * y;
        }
        for (Idx i = 0; i <= std::min(n, k + 3); ++i) {
          p = x * h(i, k) + y * h(i, k + 1);
          if (notlast) {
            p = p + z * h(i, k + 2);
            h(i, k + 2) = h(i, k + 2) - p * r;
          }
          h(i, k) = h(i, k) - p;
          h(i, k + 1) = h(i, k + 1) - p * q;
        }
        for (Idx i = 0; i < nn; ++i) {
          p = x * v(i, k) + y * v(i, k + 1);
          if (notlast) {
            p = p + z * v(i, k + 2);
            v(i, k + 2) = v(i, k + 2) - p * r;
          }
          v(i, k) = v(i, k) - p;
          v(i, k + 1) = v(i, k + 1) - p * q;
        }
      }
    }
  }

  // Back-substitution for the vectors of the quasi-triangular form.
  for (n = nn - 1; n >= 0; --n) {
    p = dd(n);
    q = ee(n);
    if (q == 0) {
      // Real vector.
      Idx l = n;
      h(n, n) = 1.0;
      for (Idx i = n - 1; i >= 0; --i) {
        w = h(i, i) - p;
        r = 0.0;
        for (Idx j = l; j <= n; ++j) r = r + h(i, j) * h(j, n);
        if (ee(i) < 0.0) {
          z = w;
          s = r;
          continue;
        }
        l = i;
        if (ee(i) == 0.0) {
          h(i, n) = w != 0.0 ? -r / w : -r / (kEps * norm);
        } else {
          // Solve the real 2×2 equations.
          x = h(i, i + 1);
          y = h(i + 1, i);
          q = (dd(i) - p) * (dd(i) - p) + ee(i) * ee(i);
          t = (x * s - z * r) / q;
          h(i, n) = t;
          h(i + 1, n) = std::abs(x) > std::abs(z) ? (-r - w * t) / x : (-s - y * t) / z;
        }
        // Overflow control.
        t = std::abs(h(i, n));
        if ((kEps * t) * t > 1) {
          for (Idx j = i; j <= n; ++j) h(j, n) = h(j, n) / t;
        }
      }
    } else if (q < 0) {
      // Complex vector in columns n−1 (real part) and n (imaginary part).
      Idx l = n - 1;
      // The last component is imaginary, so the matrix is triangular.
      if (std::abs(h(n, n - 1)) > std::abs(h(n - 1, n))) {
        h(n - 1, n - 1) = q / h(n, n - 1);
        h(n - 1, n) = -(h(n, n) - p) / h(n, n - 1);
      } else {
        cdiv(0.0, -h(n - 1, n), h(n - 1, n - 1) - p, q, h(n - 1, n - 1), h(n - 1, n));
      }
      h(n, n - 1) = 0.0;
      h(n, n) = 1.0;
      for (Idx i = n - 2; i >= 0; --i) {
        double ra = 0.0;
        double sa = 0.0;
        for (Idx j = l; j <= n; ++j) {
          ra = ra + h(i, j) * h(j, n - 1);
          sa = sa + h(i, j) * h(j, n);
        }
        w = h(i, i) - p;
        if (ee(i) < 0.0) {
          z = w;
          r = ra;
          s = sa;
          continue;
        }
        l = i;
        if (ee(i) == 0) {
          cdiv(-ra, -sa, w, q, h(i, n - 1), h(i, n));
        } else {
          // Solve the complex 2×2 equations.
          x = h(i, i + 1);
          y = h(i + 1, i);
          double vr = (dd(i) - p) * (dd(i) - p) + ee(i) * ee(i) - q * q;
          const double vi = (dd(i) - p) * 2.0 * q;
          if (vr == 0.0 && vi == 0.0) {
            vr = kEps * norm * (std::abs(w) + std::abs(q) + std::abs(x) + std::abs(y) + std::abs(z));
          }
          cdiv(x * r - z * ra + q * sa, x * s - z * sa - q * ra, vr, vi, h(i, n - 1), h(i, n));
          if (std::abs(x) > (std::abs(z) + std::abs(q))) {
            h(i + 1, n - 1) = (-ra - w * h(i, n - 1) + q * h(i, n)) / x;
            h(i + 1, n) = (-sa - w * h(i, n) - q * h(i, n - 1)) / x;
          } else {
            cdiv(-r - y * h(i, n - 1), -s - y * h(i, n), z, q, h(i + 1, n - 1), h(i + 1, n));
          }
        }
        // Overflow control.
        t = std::max(std::abs(h(i, n - 1)), std::abs(h(i, n)));
        if ((kEps * t) * t > 1) {
          for (Idx j = i; j <= n; ++j) {
            h(j, n - 1) = h(j, n - 1) / t;
            h(j, n) = h(j, n) / t;
          }
        }
      }
    }
  }

  // Back-transformation to the eigenvectors of the (balanced) input.
  for (Idx j = nn - 1; j >= 0; --j) {
    for (Idx i = 0; i < nn; ++i) {
      z = 0.0;
      for (Idx k = 0; k <= j; ++k) z = z + v(i, k) * h(k, j);
      v(i, j) = z;
    }
  }
  return true;
}

}  // namespace

namespace detail {

std::optional<EigenDecomposition> eigen_real_budget(std::span<const double> a, std::size_t n,
                                                    std::size_t sweeps_per_state) {
  if (a.size() < n * n) {
    base::fatal("eigen_real: matrix slice shorter than n*n");
  }
  // Balancing never finishes on an infinite column sum, and no decomposition exists for such
  // input anyway.
  if (!all_finite(a.first(n * n))) return std::nullopt;

  EigenDecomposition out;
  out.n = n;
  out.re.assign(n, 0.0);
  out.im.assign(n, 0.0);
  out.v.assign(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) out.v[i * n + i] = 1.0;
  if (n == 0) return out;

  std::vector<double> hs(a.begin(), a.begin() + static_cast<Idx>(n * n));
  const Square h{hs, static_cast<Idx>(n)};
  const Square v{out.v, static_cast<Idx>(n)};
  std::vector<double> scale(n, 1.0);

  if (!balance(h, scale)) return std::nullopt;
  if (n > 2) hessenberg(h, v);

  double norm = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i == 0 ? 0 : i - 1; j < n; ++j) norm += std::abs(hs[i * n + j]);
  }
  if (norm == 0.0) {
    // The zero matrix: every eigenvalue 0, V = I. The deflation test (|H[l][l−1]| < eps·norm)
    // can never pass here, so the iteration would only run into its budget.
    return out;
  }
  if (!hqr2(h, v, out.re, out.im, norm, sweeps_per_state * n)) return std::nullopt;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) out.v[i * n + j] *= scale[i];
  }
  if (!all_finite(out.re) || !all_finite(out.im) || !all_finite(out.v)) return std::nullopt;
  return out;
}

}  // namespace detail

std::optional<EigenDecomposition> eigen_real(std::span<const double> a, std::size_t n) {
  return detail::eigen_real_budget(a, n, 100);
}

std::optional<std::vector<double>> lu_inverse(std::span<const double> m, std::size_t n) {
  if (m.size() < n * n) {
    base::fatal("lu_inverse: matrix slice shorter than n*n");
  }
  std::vector<double> u(m.begin(), m.begin() + static_cast<Idx>(n * n));
  std::vector<std::size_t> perm(n);
  if (eliminate<Sweep::Below, double>(u, n, n, kLuInversePivot, {}, perm)) return std::nullopt;

  std::vector<double> inv(n * n, 0.0);
  std::vector<double> s(n);
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i < n; ++i) s[i] = perm[i] == j ? 1.0 : 0.0;
    forward_substitute_unit<double>(u, n, s);
    back_substitute<Accumulate::SumFirst, double>(u, n, s);
    for (std::size_t i = 0; i < n; ++i) inv[i * n + j] = s[i];
  }
  if (!all_finite(inv)) return std::nullopt;
  return inv;
}

}  // namespace solver
