// Stamping: every device of a system evaluated at a trial solution x, its currents added to
// the residual f and its derivatives to the Jacobian J.
//
// f[k-1] is the sum of the currents leaving node k; J is n*n row-major with entry (r, c) at
// r*n + c holding df[r]/dx[c]; a Newton step solves J dx = -f. Stamping adds: callers clear
// f and J first (see assembly.h). Lengths are invariants: x and f hold n entries, J n*n, a
// limiting memory at least one per device, and no device names a node beyond n; a violation
// is fatal. Non-finite values are not tested and flow into f and J.
//
// Nothing here allocates.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "solver/src/mna/device.h"
#include "solver/src/mna/mna_system.h"

namespace solver {

// The conductance floor (1 nS from every node to ground), every device in list order, then
// the port model. lambda scales the Isrc and port-model currents (the source factor). With a
// limiting memory (one entry per device, see assembly.h), Diode and OpAmp devices are
// evaluated at limited points and the memory is updated; with nullptr every device is
// evaluated at x. True when at least one evaluation point was limited in this call.
bool stamp_devices(const MnaSystem& sys, std::span<const double> x, std::vector<double>* limit_memory, double lambda,
                   std::span<double> jac, std::span<double> res);

// The same equations for every kind except R, without the floor and without limiting: the
// rest of the system once linear_conductance_matrix (assembly.h) is taken out. The bypass
// cache and the port model apply as in stamp_devices.
void stamp_devices_plain(const MnaSystem& sys, std::span<const double> x, double lambda, std::span<double> jac,
                         std::span<double> res);

// One terminal row of a Bjt Jacobian from the derivatives of that terminal's current:
// J[row][b] += dI/dvbe + dI/dvbc, J[row][e] -= dI/dvbe, J[row][c] -= dI/dvbc. row is a node
// number; ground rows and columns are skipped.
void stamp_bjt_row(std::span<double> jac, std::size_t n, const Bjt& q, std::size_t row, double di_dvbe, double di_dvbc);

}  // namespace solver
