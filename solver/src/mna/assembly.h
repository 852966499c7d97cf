// Limiting memory and assembly: the routines that clear the Jacobian and residual and call
// stamping (stamp.h).
//
// Limiting memory: one f64 per device, index = position in the device list. A Diode's entry
// is the junction voltage of its last evaluation, an OpAmp's the normalised input
// gain (V(p) - V(m)) / vmax last used; NaN means no point is remembered (no limiting for one
// evaluation). Entries of other kinds are NaN and never read.
//
// Pattern: ascending indices into the row-major Jacobian, recorded by the first assembly as
// the entries it made non-zero. Later assemblies clear only those entries, so a stamp that
// writes outside the pattern accumulates there: callers that read the whole matrix clear it
// themselves.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "solver/src/mna/device.h"
#include "solver/src/mna/mna_system.h"

namespace solver {

// Resizes memory to the device count (new entries NaN, surplus dropped) and sets every entry
// from x: V(a) - V(k) for a Diode, gain (V(p) - V(m)) / vmax for an OpAmp, NaN otherwise.
// Allocates only when the memory grows beyond its capacity.
void init_limit_memory(std::span<const Device> devices, std::span<const double> x, std::vector<double>& memory);

// With a non-empty pattern: zeroes the pattern entries of jac and all of res, then
// stamp_devices without limiting memory. With an empty pattern: zeroes everything, stamps and
// records into pattern every index whose entry is not exactly 0 (a NaN counts as non-zero).
// The limited flag is discarded. Allocation-free once the pattern is recorded.
void assemble_with_pattern(const MnaSystem& sys, std::span<const double> x, double lambda, std::span<double> jac,
                           std::span<double> res, std::vector<std::size_t>& pattern);

// out <- the n*n matrix of the conductance floor (1e-9 on the diagonal) plus the conductance
// stamp of every R: exactly what stamp_devices_plain leaves out. Allocation-free when out
// already holds n*n entries.
void linear_conductance_matrix(const MnaSystem& sys, std::vector<double>& out);

// Adds admittance g between nodes a and b (0 = ground) to the n*n row-major matrix m, node k
// at row and column k - 1: the diagonal entries first, then the two off-diagonal ones.
inline void add_admittance(std::span<double> m, std::size_t n, std::size_t a, std::size_t b, double g) {
  if (a != 0) m[(a - 1) * n + (a - 1)] += g;
  if (b != 0) m[(b - 1) * n + (b - 1)] += g;
  if (a != 0 && b != 0) {
    m[(a - 1) * n + (b - 1)] -= g;
    m[(b - 1) * n + (a - 1)] -= g;
  }
}

// With a memory and a non-empty pattern: zeroes the pattern entries of jac and all of res and
// stamps with limiting against memory, answering the limited flag. Otherwise
// assemble_with_pattern (the memory is left alone) and false. Allocation-free once the pattern
// is recorded.
bool assemble_limited(const MnaSystem& sys, std::span<const double> x, std::vector<double>* memory, double lambda,
                      std::span<double> jac, std::span<double> res, std::vector<std::size_t>& pattern);

// Zeroes all of jac and res and stamps without limiting memory; answers the limited flag,
// which without a memory stays false. Allocation-free.
bool assemble_full(const MnaSystem& sys, std::span<const double> x, double lambda, std::span<double> jac,
                   std::span<double> res);

// The residual at x with the sources at full strength (lambda 1), stamped into fresh zero
// buffers without limiting memory.
std::vector<double> residual_at(const MnaSystem& sys, std::span<const double> x);

}  // namespace solver
