/*
 * Runs a multi-input multi-output state space as separate first-order sections and rotation pairs.
 * build_modal_model diagonalises the state matrix, carries the input, output and constant terms
 * into modal coordinates and packs them into one set of lists for real eigenvalues and one for
 * complex pairs. For each sample outputs reads the mode states and advance then moves them on, so
 * calling them the other way round would shift the output by a sample. export_state and
 * import_state translate between the packed states and the full state through v, v_inv and x0.
 */
#include "solver/src/modal_mimo/modal_model.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "base/src/fatal.h"
#include "solver/src/modal/eigen.h"

namespace solver {
namespace {

void expect_length(std::size_t got, std::size_t want, const char* what) {
  if (got != want) base::fatal(std::string("ModalModel: ") + what + " has the wrong length");
}

// Position l starts a complex pair: an imaginary part that is not exactly 0 (a NaN counts as
// nonzero) with room for its second coordinate.
bool is_pair(const std::vector<double>& im, std::size_t l, std::size_t n) { return !(im[l] == 0.0) && l + 1 < n; }

}  // namespace

void check_state_space_shape(const StateSpaceMimo& ss, const char* what) {
  const std::size_t n = ss.n, m = ss.m, p = ss.p;
  // The loops below index these lists without further checks and rely on this test. For n = 2, m =
  // 3, p = 1 it demands 4 entries in a, 6 in b, 2 in c and 3 in d.
  if (ss.a.size() != n * n || ss.b.size() != n * m || ss.c.size() != p * n || ss.d.size() != p * m ||
      ss.e.size() != n || ss.x0.size() != n || ss.y0.size() != p) {
    base::fatal(std::string(what) + ": state space lists do not match n, m and p");
  }
}

void ModalModel::outputs(std::span<const double> u, std::span<double> y) const {
  expect_length(u.size(), m, "input");
  expect_length(y.size(), p, "output");
  for (std::size_t i = 0; i < p; ++i) {
    // Each y[i] is set afresh from y0 and the direct term before the modes add to it, so earlier
    // contents of y do not matter.
    double acc = y0[i];
    for (std::size_t j = 0; j < m; ++j) acc += d[i * m + j] * u[j];
    y[i] = acc;
  }
  for (std::size_t k = 0; k < real_eig.size(); ++k) {
    const double z = real_state[k];
    // Mode k owns p consecutive weights, one per output, so the inner loop walks straight through
    // memory.
    for (std::size_t i = 0; i < p; ++i) y[i] += real_c[k * p + i] * z;
  }
  for (std::size_t k = 0; k < cplx_index.size(); ++k) {
    const double z1 = cplx_state[2 * k], z2 = cplx_state[2 * k + 1];
    // A pair owns 2p weights, first those of z1, then those of z2. With p = 3, pair 1 starts at 6:
    // entries 6 to 8 go with z1, 9 to 11 with z2.
    const double* c = &cplx_c[2 * p * k];
    for (std::size_t i = 0; i < p; ++i) y[i] += (c[i] * z1 + c[p + i] * z2);
  }
}

void ModalModel::advance(std::span<const double> u) {
  expect_length(u.size(), m, "input");
  for (std::size_t k = 0; k < real_eig.size(); ++k) {
    // real_e enters at every sample whatever the input, as the constant drive of the mode.
    double z = real_eig[k] * real_state[k] + real_e[k];
    for (std::size_t j = 0; j < m; ++j) z += real_b[k * m + j] * u[j];
    real_state[k] = z;
  }
  for (std::size_t k = 0; k < cplx_index.size(); ++k) {
    const double a = cplx_eig[2 * k], b = cplx_eig[2 * k + 1];
    // Both old values are taken before either is overwritten, since each new one needs both. With
    // a = 0, b = 0.5, state (1, 0) and no drive, the result is (0, −0.5): a quarter turn, shrunk
    // by half.
    const double z1 = cplx_state[2 * k], z2 = cplx_state[2 * k + 1];
    double n1 = (a * z1 + b * z2) + cplx_e[2 * k];
    double n2 = (a * z2 - b * z1) + cplx_e[2 * k + 1];
    const double* row = &cplx_b[2 * m * k];
    for (std::size_t j = 0; j < m; ++j) {
      n1 += row[j] * u[j];
      n2 += row[m + j] * u[j];
    }
    cplx_state[2 * k] = n1;
    cplx_state[2 * k + 1] = n2;
  }
}

// Computes x = x0 + V·z. scratch must not overlap x_out, because every row reads all of scratch
// while x_out is being filled.
void ModalModel::export_state(std::span<double> x_out, std::span<double> scratch) const {
  expect_length(x_out.size(), n, "state");
  expect_length(scratch.size(), n, "scratch");
  std::fill(scratch.begin(), scratch.end(), 0.0);
  // The packed states go back to the coordinates they had in the decomposition, matching the
  // columns of v. With n = 3, a real mode at 0 and a pair at 1, scratch becomes (real, first,
  // second).
  for (std::size_t k = 0; k < real_index.size(); ++k) scratch[real_index[k]] = real_state[k];
  for (std::size_t k = 0; k < cplx_index.size(); ++k) {
    scratch[cplx_index[k]] = cplx_state[2 * k];
    scratch[cplx_index[k] + 1] = cplx_state[2 * k + 1];
  }
  for (std::size_t i = 0; i < n; ++i) {
    double x = 0.0;
    for (std::size_t j = 0; j < n; ++j) x += v[i * n + j] * scratch[j];
    x_out[i] = x0[i] + x;
  }
}

// Computes z = V⁻¹·(x − x0), the inverse of export_state up to rounding. The modal vector is
// completed in scratch before being dealt out to the packed states, and scratch must not overlap
// x_in, which is read again for every row.
void ModalModel::import_state(std::span<const double> x_in, std::span<double> scratch) {
  expect_length(x_in.size(), n, "state");
  expect_length(scratch.size(), n, "scratch");
  for (std::size_t i = 0; i < n; ++i) {
    double z = 0.0;
    for (std::size_t j = 0; j < n; ++j) z += v_inv[i * n + j] * (x_in[j] - x0[j]);
    scratch[i] = z;
  }
  for (std::size_t k = 0; k < real_index.size(); ++k) real_state[k] = scratch[real_index[k]];
  for (std::size_t k = 0; k < cplx_index.size(); ++k) {
    cplx_state[2 * k] = scratch[cplx_index[k]];
    cplx_state[2 * k + 1] = scratch[cplx_index[k] + 1];
  }
}

// Zero modal states stand for the full state x0, as export_state shows. The next advance still
// adds the constant drives real_e and cplx_e.
void ModalModel::reset() {
  std::fill(real_state.begin(), real_state.end(), 0.0);
  std::fill(cplx_state.begin(), cplx_state.end(), 0.0);
}

base::Result<ModalModel> build_modal_model(const StateSpaceMimo& ss) {
  check_state_space_shape(ss, "build_modal_model");
  const std::size_t n = ss.n, m = ss.m, p = ss.p;
  std::optional<EigenDecomposition> eig = eigen_real(ss.a, n);
  if (!eig) return base::err("eig: QR nekonvergovalo");
  std::optional<std::vector<double>> inv = lu_inverse(eig->v, n);
  if (!inv) return base::err("eig: vlastné vektory sú singulárne");
  // These refer into eig and inv, so the moves into mm at the end must stay behind the last use of
  // v and vi.
  const std::vector<double>& v = eig->v;
  const std::vector<double>& vi = *inv;

  // B' = V⁻¹·B, C' = C·V, e' = V⁻¹·e
  std::vector<double> bm(n * m, 0.0), cm(p * n, 0.0), em(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < m; ++j) {
      double s = 0.0;
      for (std::size_t l = 0; l < n; ++l) s += vi[i * n + l] * ss.b[l * m + j];
      bm[i * m + j] = s;
    }
    double s = 0.0;
    for (std::size_t l = 0; l < n; ++l) s += vi[i * n + l] * ss.e[l];
    em[i] = s;
  }
  for (std::size_t r = 0; r < p; ++r) {
    for (std::size_t k = 0; k < n; ++k) {
      double s = 0.0;
      // Column k of v is the eigenvector coordinate k, so this gives the weight of modal
      // coordinate k in output r.
      for (std::size_t l = 0; l < n; ++l) s += ss.c[r * n + l] * v[l * n + k];
      cm[r * n + k] = s;
    }
  }

  ModalModel mm;
  const auto row_b = [&](std::size_t l) {
    mm.real_b.insert(mm.real_b.end(), bm.begin() + static_cast<std::ptrdiff_t>(l * m),
                     bm.begin() + static_cast<std::ptrdiff_t>((l + 1) * m));
  };
  std::size_t l = 0;
  // Takes one coordinate for a real eigenvalue and two for a pair, so each coordinate lands in
  // exactly one section. The position l is recorded because packing loses it and export and import
  // need it.
  while (l < n) {
    if (is_pair(eig->im, l, n)) {
      const double a = eig->re[l], b = eig->im[l];
      // The modulus decides, not the parts: 0.8 and 0.7 are both below 1, yet hypot gives about
      // 1.06 and the model is refused. Such a mode would not decay between samples.
      if (std::hypot(a, b) >= 1.0) return base::err("modálny model nie je stabilný (|λ| ≥ 1)");
      mm.cplx_index.push_back(l);
      mm.cplx_eig.insert(mm.cplx_eig.end(), {a, b});
      for (std::size_t r : {l, l + 1}) {
        for (std::size_t j = 0; j < m; ++j) mm.cplx_b.push_back(bm[r * m + j]);
      }
      // cm is stored by output row, while the packed list wants all p weights of the first
      // coordinate, then all p of the second, as outputs reads them.
      for (std::size_t k : {l, l + 1}) {
        for (std::size_t r = 0; r < p; ++r) mm.cplx_c.push_back(cm[r * n + k]);
      }
      mm.cplx_e.insert(mm.cplx_e.end(), {em[l], em[l + 1]});
      l += 2;
    } else {
      const double lambda = eig->re[l];
      if (std::fabs(lambda) >= 1.0) return base::err("modálny model nie je stabilný (|λ| ≥ 1)");
      mm.real_index.push_back(l);
      mm.real_eig.push_back(lambda);
      row_b(l);
      for (std::size_t r = 0; r < p; ++r) mm.real_c.push_back(cm[r * n + l]);
      mm.real_e.push_back(em[l]);
      l += 1;
    }
  }
  // Sized from the packed lists, two entries per pair, so a new model starts in the same state
  // that reset restores.
  mm.real_state.assign(mm.real_eig.size(), 0.0);
  mm.cplx_state.assign(2 * mm.cplx_index.size(), 0.0);
  mm.d = ss.d;
  mm.y0 = ss.y0;
  mm.x0 = ss.x0;
  mm.v = std::move(eig->v);
  mm.v_inv = std::move(*inv);
  mm.n = n;
  mm.m = m;
  mm.p = p;
  return mm;
}

}  // namespace solver
