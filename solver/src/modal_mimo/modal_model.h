// A multi-input multi-output modal model: a StateSpaceMimo diagonalised into decoupled real
// first-order modes and complex-pair modes, with its direct term, rest state and rest outputs.
//
// In modal coordinates z = V⁻¹·δ the recurrence δ' = A·δ + B·u + e, y = y0 + C·δ + D·u becomes
//   z' = Λ·z + B'·u + e',  y = y0 + C'·z + D·u,  B' = V⁻¹·B, C' = C·V, e' = V⁻¹·e,
// where a pair's 2×2 block of Λ is [[a, b], [−b, a]] (the real block form of eigen_real). Unlike
// the single-input ModalFilter there is no reconstruction check and no mode is dropped, but a
// mode on or outside the unit circle is refused.
//
// outputs, advance, export_state, import_state and reset allocate nothing; lists handed in
// must have the lengths given (fatal otherwise).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "base/src/result.h"
#include "solver/src/modal_mimo/state_space_mimo.h"

namespace solver {

struct ModalModel {
  std::vector<double> real_eig;         // λ of each real mode
  std::vector<double> real_b;           // per real mode its row of B' (m values)
  std::vector<double> real_c;           // per real mode its column of C' (p values)
  std::vector<double> real_e;           // per real mode its entry of e'
  std::vector<double> real_state;       // per real mode
  std::vector<double> cplx_eig;         // (a, b) per complex mode
  std::vector<double> cplx_b;           // per complex mode rows l and l+1 of B' (2·m values, row l first)
  std::vector<double> cplx_c;           // per complex mode columns l and l+1 of C' (2·p values, column l first)
  std::vector<double> cplx_e;           // (e'[l], e'[l+1]) per complex mode
  std::vector<double> cplx_state;       // (z_l, z_l+1) per complex mode
  std::vector<std::size_t> real_index;  // position l of each real mode in the modal vector
  std::vector<std::size_t> cplx_index;  // position l of the first coordinate of each complex mode
  std::vector<double> d;                // p × m
  std::vector<double> y0;               // p
  std::vector<double> x0;               // n
  std::vector<double> v;                // n × n eigenvector matrix
  std::vector<double> v_inv;            // its inverse
  std::size_t n = 0;
  std::size_t m = 0;
  std::size_t p = 0;

  // y = y0 + D·u + Σ real C'-columns·z + Σ complex (column l·z_l + column l+1·z_l+1), from the
  // mode states before the update; u holds m values, y p.
  void outputs(std::span<const double> u, std::span<double> y) const;
  // One mode update with the input u (m values): z ← λ·z + e' + B'·u for a real mode,
  // (z1, z2) ← (a·z1 + b·z2, a·z2 − b·z1) + e' + B'·u for a pair.
  void advance(std::span<const double> u);
  // x_out = x0 + V·z, z assembled in scratch from the mode states (n values each).
  void export_state(std::span<double> x_out, std::span<double> scratch) const;
  // z = V⁻¹·(x_in − x0) into scratch, then into the mode states (n values each).
  void import_state(std::span<const double> x_in, std::span<double> scratch);
  // Every mode state 0.
  void reset();
};

// Errors: "eig: QR nekonvergovalo", "eig: vlastné vektory sú singulárne", "modálny model nie
// je stabilný (|λ| ≥ 1)". A state space whose lists do not match n, m and p is fatal.
base::Result<ModalModel> build_modal_model(const StateSpaceMimo& ss);

}  // namespace solver
