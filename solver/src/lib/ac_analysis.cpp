/*
 * Turns a compiled circuit into a conductance matrix and a capacitance matrix once, then solves
 * one complex system per frequency and takes the ratio of two node voltages. The named overload
 * compiles, resolves both names and passes the result through ac_system to the index overload.
 * Ground is node 0 and has no row, so node k sits at index k - 1 throughout.
 */
#include "solver/src/lib/ac_analysis.h"

#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "base/src/fatal.h"
#include "base/src/numfmt.h"
#include "solver/src/mna/assembly.h"
#include "solver/src/mna/mna_system.h"
#include "solver/src/mna/stamp.h"

namespace solver {

namespace {

using Complex = std::complex<double>;

// The same smallest pivot as the real dense LU.
constexpr double kMinPivot = 1e-18;

}  // namespace

AcSystem ac_system(const CompiledCircuit& compiled, std::size_t n, std::span<const double> op) {
  if (op.size() != n) base::fatal("ac_system: operating point of the wrong length");
  AcSystem s{n, std::vector<double>(n * n, 0.0), std::vector<double>(n * n, 0.0)};
  const MnaSystem sys(compiled.devices, n);
  std::vector<double> res(n, 0.0);
  // Only the Jacobian in s.g is kept; the residual is a required output that the small-signal
  // solve, with its own right-hand side, does not use.
  stamp_devices(sys, op, nullptr, 1.0, s.g, res);
  for (const CapacitorItem& c : compiled.capacitors) add_admittance(s.c, n, c.a, c.b, c.c);
  return s;
}

base::Result<std::vector<std::complex<double>>> ac_transfer(const AcSystem& sys, std::size_t in, std::size_t out,
                                                            std::span<const double> freqs) {
  const std::size_t n = sys.n;
  if (in == 0) return base::err("ac: vstupný uzol je zem");
  if (in > n || out > n) base::fatal("ac_transfer: node beyond the system");
  std::vector<Complex> result;
  result.reserve(freqs.size());
  std::vector<Complex> a(n * n);
  std::vector<Complex> b(n);
  for (const double f : freqs) {
    const double w = 2.0 * std::numbers::pi * f;
    // Both a and b are refilled for each frequency because the elimination destroys them. At 1000
    // Hz w is about 6283, so 1 uF contributes about 0.00628 to the imaginary part.
    for (std::size_t i = 0; i < n * n; ++i) a[i] = Complex(sys.g[i], w * sys.c[i]);
    std::fill(b.begin(), b.end(), Complex{});
    b[in - 1] = 1.0;
    // A zero input voltage leaves the transfer undefined, like a singular system.
    if (!solve_dense_complex(a, b, n, kMinPivot) || b[in - 1] == Complex{}) {
      return base::err("ac: singulárna matica pri " + base::fmt_display(f) + " Hz");
    }
    // Ground as the output has no unknown to read, and its transfer is zero.
    result.push_back(out == 0 ? Complex{} : b[out - 1] / b[in - 1]);
  }
  return result;
}

base::Result<std::vector<std::complex<double>>> ac_transfer(const Circuit& circuit, const ModelOptions& options,
                                                            std::string_view in, std::string_view out,
                                                            std::span<const double> freqs, std::span<const double> op) {
  auto compiled = compile_circuit(circuit, options, true);
  PELM_TRY(compiled);
  std::size_t nodes[2] = {0, 0};
  const std::string_view names[2] = {in, out};
  for (int i = 0; i < 2; ++i) {
    const auto it = circuit.nodes.find(std::string(names[i]));
    if (it == circuit.nodes.end()) return base::err("ac: uzol '" + std::string(names[i]) + "' neexistuje");
    nodes[i] = it->second;
  }
  return ac_transfer(ac_system(*compiled, circuit.node_count - 1, op), nodes[0], nodes[1], freqs);
}

std::vector<double> log_frequencies(double f_lo, double f_hi, std::size_t count) {
  if (count < 2) base::fatal("log_frequencies: fewer than two points");
  std::vector<double> f(count);
  // The logarithm needs a positive ratio. From 10 to 1000 with three points the step is ln(100) /
  // 2, which gives 10, 100 and 1000.
  const double step = std::log(f_hi / f_lo) / static_cast<double>(count - 1);
  for (std::size_t i = 0; i < count; ++i) f[i] = f_lo * std::exp(step * static_cast<double>(i));
  // The exponential may round slightly off the upper limit, so the last point is set exactly.
  f.back() = f_hi;
  return f;
}

}  // namespace solver
