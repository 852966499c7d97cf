// A single-input single-output modal filter built from a discrete state space: the state
// matrix is diagonalised (eigen_real, lu_inverse), every real eigenvalue becomes a first-order
// section, every complex-conjugate pair a second-order section in rotation form, and sections
// whose weight is negligible against the whole are dropped.
//
// In modal coordinates z = V⁻¹·x the recurrence x' = A·x + b·u, y = c·x + d·u becomes
//   z' = Λ·z + b'·u,  y = c'·z + d·u,  b' = V⁻¹·b,  c' = c·V,
// where a pair's 2×2 block of Λ is [[re, im], [−im, re]] (see EigenDecomposition).
//
// step, reset, export_state and import_state are audio-thread operations: no allocation,
// no failure. build_modal_filter and check_modal_filter allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "base/src/fatal.h"
#include "base/src/result.h"
#include "solver/src/modal/state_space.h"

namespace solver {

struct RealMode {
  std::size_t index = 0;  // modal coordinate k
  double pole = 0.0;
  double b = 0.0;  // input weight
  double c = 0.0;  // output weight
};

struct ComplexMode {
  std::size_t index = 0;  // first of the two modal coordinates k, k+1
  double re = 0.0;        // eigenvalue re + i·im, im > 0
  double im = 0.0;
  double b0 = 0.0;  // input weights of the two coordinates
  double b1 = 0.0;
  double c0 = 0.0;  // output weights
  double c1 = 0.0;
};

// One real eigenvalue, or one complex pair at its first coordinate.
struct ModeEigenvalue {
  std::size_t index = 0;
  double re = 0.0;
  double im = 0.0;
};

struct ModalFilter {
  std::vector<RealMode> real_modes;                      // kept sections, eigenvalue order
  std::vector<ComplexMode> complex_modes;                // kept sections, eigenvalue order
  std::vector<double> real_state;                        // one per real mode
  std::vector<std::pair<double, double>> complex_state;  // (s0, s1) per complex mode
  std::vector<ModeEigenvalue> eigenvalues;               // every section, dropped ones included
  std::vector<double> coords;                            // n modal coordinates at the last import or reset
  std::vector<double> v;                                 // n×n eigenvector matrix, row-major
  std::vector<double> v_inv;                             // its inverse
  std::size_t n = 0;
  double d = 0.0;             // direct term
  std::uint64_t elapsed = 0;  // samples stepped since the last import or reset
  std::size_t kept = 0;       // modal coordinates run: real modes + 2 × complex modes
  double dropped = 0.0;       // dropped weight / total weight (diagnostic)

  // One sample: y = d·u + Σ c·s + Σ (c1·s1 + c0·s0), all from the states before the update;
  // then s ← b·u + pole·s and (s0, s1) ← (im·s1 + re·s0 + b0·u, re·s1 − im·s0 + b1·u).
  double step(double u) {
    if (real_state.size() != real_modes.size() || complex_state.size() != complex_modes.size()) {
      base::fatal("ModalFilter::step: section states do not match the sections");
    }
    double y = d * u;
    for (std::size_t i = 0; i < real_modes.size(); ++i) {
      const RealMode& m = real_modes[i];
      double& s = real_state[i];
      y = y + m.c * s;
      s = m.b * u + m.pole * s;
    }
    for (std::size_t i = 0; i < complex_modes.size(); ++i) {
      const ComplexMode& m = complex_modes[i];
      auto& [s0, s1] = complex_state[i];
      y = y + (m.c1 * s1 + m.c0 * s0);
      const double n0 = (m.im * s1 + m.re * s0) + m.b0 * u;
      const double n1 = (m.re * s1 - m.im * s0) + m.b1 * u;
      s0 = n0;
      s1 = n1;
    }
    ++elapsed;
    return y;
  }

  // Back to rest: section states and modal coordinates 0, elapsed 0.
  void reset();

  // The full state x of the network the filter stands for: the coordinates of the last
  // import advanced by `elapsed` samples without input (dropped sections too), overwritten by
  // the live states of the running sections, mapped back through v. out needs at least n
  // entries, scratch exactly n.
  void export_state(std::span<double> out, std::span<double> scratch) const;

  // Takes over the full state x (at least n entries): coords = v_inv·x, sections start from
  // their coordinates, elapsed 0.
  void import_state(std::span<const double> x);
};

// Diagonalises ss (fields a, b, c, d, n; x0 and y0 are not read) and keeps the sections whose
// weight is at least tol × the total weight (all of them when tol ≤ 0). Errors:
//   "eig: QR nekonvergovalo", "eig: vlastné vektory sú singulárne",
//   "eig: rozklad nesedí (chyba {:.2e} voči {:.2e})".
base::Result<ModalFilter> build_modal_filter(const StateSpace& ss, double tol);

struct ModalCheck {
  double max_error = 0.0;      // largest |filter output − state-space output|
  double max_reference = 0.0;  // largest |state-space output|
};

// Runs a copy of the filter from rest and the state space from a zero state on a unit impulse
// for `samples` samples. A NaN output difference counts as an infinite error.
ModalCheck check_modal_filter(const ModalFilter& filter, const StateSpace& ss, std::size_t samples);

}  // namespace solver
