// Small-signal AC analysis, a design and test tool: a circuit compiled in the transient form
// is linearised at an operating point and (J + jwC) v = b is solved per frequency, with b a
// unit current into the input node. The transfer V(out) / V(in) does not depend on how the
// input node is driven, so it is the node-to-node transfer of any source at the input.
//
// J is the Jacobian of the stamped devices at the operating point (with the 1 nS floor on
// every node), C the matrix of the compiled capacitances. Noise sources carry no signal.
#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/src/result.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/compile_circuit.h"
#include "solver/src/lib/model_options.h"
#include "solver/src/mna/pivot_elimination.h"

namespace solver {

// The linearised system of n unknowns: g the Jacobian, c the capacitances, both n*n row-major.
struct AcSystem {
  std::size_t n = 0;
  std::vector<double> g;
  std::vector<double> c;
};

// The system of a compiled circuit at the operating point op (n node voltages; another
// length is a violated invariant).
AcSystem ac_system(const CompiledCircuit& compiled, std::size_t n, std::span<const double> op);

// V(out) / V(in) at each frequency (Hz) for nodes in (1..n) and out (0..n). Errors:
// "ac: singulárna matica pri {f} Hz" when the system cannot be solved at a frequency, and
// "ac: vstupný uzol je zem" for in = 0.
base::Result<std::vector<std::complex<double>>> ac_transfer(const AcSystem& sys, std::size_t in, std::size_t out,
                                                            std::span<const double> freqs);

// Compiles the circuit in the transient form and answers the transfer between the named
// nodes at the operating point op (node_count - 1 voltages). Errors: those of the compiler,
// "ac: uzol '{name}' neexistuje" for an unknown node name, and those above.
base::Result<std::vector<std::complex<double>>> ac_transfer(const Circuit& circuit, const ModelOptions& options,
                                                            std::string_view in, std::string_view out,
                                                            std::span<const double> freqs, std::span<const double> op);

// count frequencies from f_lo to f_hi (both included) in equal ratios; count >= 2.
std::vector<double> log_frequencies(double f_lo, double f_hi, std::size_t count);

// A pivot of magnitude below `min_pivot` is refused, and so is a pivot that is not a number.
constexpr PivotRule ac_pivot_rule(double min_pivot) {
  return PivotRule{.floor = min_pivot, .floor_passes = true, .nan_passes = false};
}

// Gaussian elimination with partial pivoting (the first row of strictly largest magnitude) on
// a (n*n, row-major, destroyed); b becomes x. False when ac_pivot_rule(min_pivot) refuses a
// pivot. Defined here so that an optimised caller inlines the loop.
inline bool solve_dense_complex(std::vector<std::complex<double>>& a, std::vector<std::complex<double>>& b,
                                std::size_t n, double min_pivot) {
  using Complex = std::complex<double>;
  if (eliminate<Sweep::Below, Complex>(a, n, n, ac_pivot_rule(min_pivot), b)) return false;
  back_substitute<Accumulate::InTurn, Complex>(a, n, b);
  return true;
}

}  // namespace solver
