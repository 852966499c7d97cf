// One transient step of a whole circuit from its DC start, without the block engine, and a
// diagnostic step that prints the worst residuals.
//
// transient_step: backward Euler with step h. Each capacitor becomes its companion, a
// conductance C/h with a history source of C/h times its voltage at the step's start; the two
// inputs are driven as current sources of value / 100 Ω into their nodes; the system is solved
// by dc_solve from the present solution (120 iterations). A step that does not converge is
// done as two half steps, the second from where the first ended, down to depth 6 (h/64): a
// failure there is "transient krok nekonverguje: {error}". x changes only when the whole step
// succeeds; cap_currents is never changed. A step h that is not finite and positive is
// "transient krok: neplatná dĺžka kroku {h}".
//
// debug_step: the trapezoidal step of the start (companions 2C/dt with the start's capacitor
// currents), solved from the start's x, which it leaves unchanged. It prints "debug_step:
// OK\n" on success; otherwise "debug_step: {error}\n" and the residuals at the start's x of
// at most six nodes, largest magnitude first (NaN before any number, ties in node order):
// "  uzol {name}: f={f:.3e} A, v={v:.3}\n". It never fails; a dt that is not finite and
// positive prints its error line only.
#pragma once

#include "base/src/result.h"
#include "solver/src/lib/dc_start.h"

namespace solver {

base::Status transient_step(TransientStart& start, double u1, double u2, double h, unsigned depth);

// transient_step(value, 0, dt, 0).
base::Status transient_step_single(TransientStart& start, double value);

// transient_step(v/2, −v/2, dt, 0).
base::Status transient_step_differential(TransientStart& start, double v);

// Writes to standard output.
void debug_step(const TransientStart& start, double value);

}  // namespace solver
