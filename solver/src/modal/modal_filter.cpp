/*
 * Splits a discrete state-space system into independent real and complex-pair sections along its
 * eigenvectors, and moves states between the two forms. build_modal_filter decomposes the matrix,
 * verifies the result, weighs the sections and keeps the heavy ones. The eigenvalue position is
 * the common key: it indexes coords, the columns of v and the rows of v_inv. import_state projects
 * a state onto coords and seeds the kept sections, and export_state reverses this.
 * check_modal_filter measures the impulse response against the direct recursion.
 */
#include "solver/src/modal/modal_filter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/src/numfmt.h"
#include "solver/src/modal/eigen.h"

namespace solver {
namespace {

// Largest magnitude so far; a NaN is ignored.
void track_max(double& acc, double x) {
  const double m = std::abs(x);
  if (m > acc) acc = m;
}

// Position k starts a complex pair (a NaN counts as nonzero).
bool is_pair(const std::vector<double>& im, std::size_t k, std::size_t n) { return !(im[k] == 0.0) && k + 1 < n; }

// Largest |A·v_k − (λ·v)_k| and largest |A·v_k| over all rows and eigenvalue positions.
void reconstruction_error(const StateSpace& ss, const EigenDecomposition& e, double& err, double& ref) {
  const std::size_t n = ss.n;
  const auto& v = e.v;
  auto av = [&](std::size_t j, std::size_t k) {
    double p = 0.0;
    for (std::size_t l = 0; l < n; ++l) p += ss.a[j * n + l] * v[l * n + k];
    return p;
  };
  for (std::size_t j = 0; j < n; ++j) {
    std::size_t k = 0;
    while (k < n) {
      const double re = e.re[k];
      const double im = e.im[k];
      if (is_pair(e.im, k, n)) {
        const double p0 = av(j, k);
        const double p1 = av(j, k + 1);
        // Columns k and k + 1 hold the real part a and the imaginary part b of one eigenvector, so
        // each product mixes both columns.
        track_max(err, p0 - (v[j * n + k] * re - im * v[j * n + k + 1]));
        track_max(err, p1 - (v[j * n + k + 1] * re + v[j * n + k] * im));
        track_max(ref, p0);
        track_max(ref, p1);
        k += 2;
      } else {
        const double p0 = av(j, k);
        track_max(err, p0 - v[j * n + k] * re);
        track_max(ref, p0);
        k += 1;
      }
    }
  }
}

// Guards the indexing in export_state and import_state. A pair also needs its second slot: with n
// = 4 it may start at 2 but not at 3.
void check_shape(const ModalFilter& f) {
  const std::size_t n = f.n;
  bool ok = f.coords.size() == n && f.v.size() == n * n && f.v_inv.size() == n * n &&
            f.real_state.size() == f.real_modes.size() && f.complex_state.size() == f.complex_modes.size();
  for (const RealMode& m : f.real_modes) ok = ok && m.index < n;
  for (const ComplexMode& m : f.complex_modes) ok = ok && m.index + 1 < n;
  for (const ModeEigenvalue& ev : f.eigenvalues) ok = ok && ev.index + (ev.im != 0.0 ? 1 : 0) < n;
  if (!ok) base::fatal("ModalFilter: sections do not match the state dimension");
}

}  // namespace

// coords must be cleared along with the section states, because export_state evolves it for the
// dropped sections too.
void ModalFilter::reset() {
  std::fill(real_state.begin(), real_state.end(), 0.0);
  std::fill(complex_state.begin(), complex_state.end(), std::pair<double, double>{0.0, 0.0});
  std::fill(coords.begin(), coords.end(), 0.0);
  elapsed = 0;
}

// Rebuilds the full state x in three steps: evolve the imported coordinates of all sections,
// overwrite the kept ones with their own states, and multiply by V. A dropped section thus
// contributes only the free decay of its imported value. scratch must hold exactly n entries,
// while out may be longer.
void ModalFilter::export_state(std::span<double> out, std::span<double> scratch) const {
  if (scratch.size() != n) base::fatal("ModalFilter::export_state: scratch length differs from n");
  if (out.size() < n) base::fatal("ModalFilter::export_state: output shorter than n");
  check_shape(*this);
  std::copy(coords.begin(), coords.end(), scratch.begin());

  // Free evolution of every section since the import: z_k(t) = λ^t·z_k(0); a pair rotates
  // by t·arg λ and scales by |λ|^t.
  const double t = static_cast<double>(elapsed);
  for (const ModeEigenvalue& ev : eigenvalues) {
    const std::size_t k = ev.index;
    if (ev.im != 0.0) {
      // A zero section stays zero, and skipping it avoids inf·0 = NaN when |λ| > 1 makes g
      // overflow.
      if (scratch[k] == 0.0 && scratch[k + 1] == 0.0) continue;
      const double g = std::pow(std::hypot(ev.re, ev.im), t);
      const double th = std::atan2(ev.im, ev.re) * t;
      // Both old values are saved because each new one needs the two of them. For λ = 0.5i and t =
      // 1, (1, 0) becomes (0, -0.5).
      const double z0 = scratch[k];
      const double z1 = scratch[k + 1];
      scratch[k] = g * (std::cos(th) * z0 + std::sin(th) * z1);
      scratch[k + 1] = g * (std::cos(th) * z1 - std::sin(th) * z0);
    } else if (scratch[k] != 0.0) {
      // A negative ev.re needs a whole-number t: pow(-0.5, 3) is -0.125, but a fractional exponent
      // would give NaN.
      scratch[k] = std::pow(ev.re, t) * scratch[k];
    }
  }
  // Must follow the loop above, which would otherwise evolve these current states a second time.
  for (std::size_t i = 0; i < real_modes.size(); ++i) scratch[real_modes[i].index] = real_state[i];
  for (std::size_t i = 0; i < complex_modes.size(); ++i) {
    scratch[complex_modes[i].index] = complex_state[i].first;
    scratch[complex_modes[i].index + 1] = complex_state[i].second;
  }
  // x = V·z
  for (std::size_t i = 0; i < n; ++i) {
    double x = 0.0;
    for (std::size_t j = 0; j < n; ++j) x += v[i * n + j] * scratch[j];
    // scratch is still read for later rows, so out must not overlap it.
    out[i] = x;
  }
}

// Fills coords for every eigenvalue position, then copies just the kept sections into their
// states. Entries of x beyond n are ignored.
void ModalFilter::import_state(std::span<const double> x) {
  if (x.size() < n) base::fatal("ModalFilter::import_state: state shorter than n");
  check_shape(*this);
  // z = V⁻¹·x
  for (std::size_t i = 0; i < n; ++i) {
    double z = 0.0;
    for (std::size_t j = 0; j < n; ++j) z += v_inv[i * n + j] * x[j];
    coords[i] = z;
  }
  for (std::size_t i = 0; i < real_modes.size(); ++i) real_state[i] = coords[real_modes[i].index];
  for (std::size_t i = 0; i < complex_modes.size(); ++i) {
    complex_state[i] = {coords[complex_modes[i].index], coords[complex_modes[i].index + 1]};
  }
  // coords is now the starting point for export_state, so the old count must not carry over.
  elapsed = 0;
}

// Numerical failures come back as errors, while b or c shorter than n is fatal. With tol <= 0
// every section is kept.
base::Result<ModalFilter> build_modal_filter(const StateSpace& ss, double tol) {
  const std::size_t n = ss.n;
  if (ss.b.size() < n || ss.c.size() < n) {
    base::fatal("build_modal_filter: b or c shorter than n");
  }
  std::optional<EigenDecomposition> e = eigen_real(ss.a, n);
  if (!e) return base::err("eig: QR nekonvergovalo");
  std::optional<std::vector<double>> vi = lu_inverse(e->v, n);
  if (!vi) return base::err("eig: vlastné vektory sú singulárne");

  if (n > 0) {
    double err = 0.0;
    double ref = 0.0;
    reconstruction_error(ss, *e, err, ref);
    // The test is relative: with ref = 2, an err up to 2e-8 passes. A zero matrix has err = ref =
    // 0 and passes as well.
    if (err > 1e-8 * std::max(ref, 1e-300)) {
      return base::err("eig: rozklad nesedí (chyba " + base::fmt_exp(err, 2) + " voči " + base::fmt_exp(ref, 2) + ")");
    }
  }

  const std::vector<double>& v = e->v;
  const std::vector<double>& inv = *vi;
  // b' = V⁻¹·b, c' = c·V
  std::vector<double> bm(n, 0.0);
  std::vector<double> cm(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    double sb = 0.0;
    double sc = 0.0;
    for (std::size_t l = 0; l < n; ++l) {
      sb += inv[i * n + l] * ss.b[l];
      sc += ss.c[l] * v[l * n + i];
    }
    bm[i] = sb;
    cm[i] = sc;
  }

  ModalFilter f;
  // Section weight: the size of its impulse-response term, |b'·c'| (a pair: 2·|b'|·|c'|),
  // over its decay margin 1 − |λ|, so that slowly decaying sections weigh more; sections at
  // or outside the unit circle get the divisor 1e-15 instead of an error.
  std::vector<double> weights;
  std::size_t k = 0;
  while (k < n) {
    const bool pair = is_pair(e->im, k, n);
    double w = pair ? 2.0 * std::hypot(bm[k], bm[k + 1]) * std::hypot(cm[k], cm[k + 1]) : std::abs(bm[k] * cm[k]);
    const double mag = std::sqrt(e->im[k] * e->im[k] + e->re[k] * e->re[k]);
    // With |b'·c'| = 0.1, a real section weighs about 1 at |λ| = 0.9 and about 10 at |λ| = 0.99.
    w = w / std::max(1.0 - mag, 1e-15);
    // A pair adds one entry but uses two positions, so list index and position differ after it: a
    // pair at 0 and a real eigenvalue at 2 are entries 0 and 1.
    f.eigenvalues.push_back({k, e->re[k], e->im[k]});
    weights.push_back(w);
    k += pair ? 2 : 1;
  }
  double total = std::abs(ss.d);
  for (double w : weights) total += w;

  double dropped = 0.0;
  for (std::size_t i = 0; i < f.eigenvalues.size(); ++i) {
    const ModeEigenvalue& ev = f.eigenvalues[i];
    const double w = weights[i];
    // Kept when tol·total ≤ w; a NaN weight is dropped.
    if (tol > 0 && !(tol * total <= w)) {
      dropped += w;
      continue;
    }
    const std::size_t j = ev.index;
    if (ev.im != 0.0) {
      f.complex_modes.push_back({j, ev.re, ev.im, bm[j], bm[j + 1], cm[j], cm[j + 1]});
    } else {
      f.real_modes.push_back({j, ev.re, bm[j], cm[j]});
    }
  }

  f.real_state.assign(f.real_modes.size(), 0.0);
  f.complex_state.assign(f.complex_modes.size(), {0.0, 0.0});
  f.coords.assign(n, 0.0);
  // The references v and inv alias these two matrices, so they must not be read after the moves.
  f.v = std::move(e->v);
  f.v_inv = std::move(*vi);
  f.n = n;
  f.d = ss.d;
  f.elapsed = 0;
  // Counts states, not sections, hence 2 for a pair.
  f.kept = f.real_modes.size() + 2 * f.complex_modes.size();
  // The floor avoids 0/0 when d and all weights are zero.
  f.dropped = dropped / std::max(total, 1e-300);
  return f;
}

// Runs a reset copy, so the caller's filter keeps its state, and feeds it a unit impulse beside
// the direct recursion.
ModalCheck check_modal_filter(const ModalFilter& filter, const StateSpace& ss, std::size_t samples) {
  const std::size_t n = ss.n;
  if (ss.a.size() < n * n || ss.b.size() < n) {
    base::fatal("check_modal_filter: a or b shorter than the state dimension");
  }
  ModalFilter f = filter;
  f.reset();
  std::vector<double> x(n, 0.0);
  std::vector<double> next(n, 0.0);
  // A c shorter than n is treated as if padded with zeros.
  const std::size_t nc = std::min(n, ss.c.size());
  ModalCheck out;
  for (std::size_t i = 0; i < samples; ++i) {
    const double u = i == 0 ? 1.0 : 0.0;
    double y_ref = 0.0;
    // The output is taken before the state update, so the first reference sample is ss.d alone.
    for (std::size_t j = 0; j < nc; ++j) y_ref += ss.c[j] * x[j];
    y_ref += ss.d * u;
    for (std::size_t j = 0; j < n; ++j) {
      double s = 0.0;
      for (std::size_t l = 0; l < n; ++l) s += ss.a[j * n + l] * x[l];
      next[j] = ss.b[j] * u + s;
    }
    // next is computed entirely from the old x before the two trade places.
    x.swap(next);
    const double y_mod = f.step(u);
    // A filter (or reference) that yields NaN must not pass as exact.
    const double diff = std::abs(y_mod - y_ref);
    // Once infinite, the error stays infinite through the later samples.
    out.max_error = std::isnan(diff) ? std::numeric_limits<double>::infinity() : std::max(out.max_error, diff);
    track_max(out.max_reference, y_ref);
  }
  return out;
}

}  // namespace solver
