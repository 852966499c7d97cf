// Source text of an unrolled FixedLu kernel: the operation lists written out as straight-line
// C++ with every index a literal, meant to be compiled into a later build and entered into the
// kernel registry under the fingerprint named in its first line. The compiling unit provides
// <cmath>, <span>, <utility> and "base/src/fatal.h".
//
// The kernel performs the operations of FixedLu::solve in the same order with the same pivot
// test (|d| < floor fails; a NaN pivot passes), so with contraction off its results are
// bit-identical to the interpreted solve. It returns true on success.
#include <string>

#include "solver/src/mna/fixed_lu.h"

namespace solver {
namespace {

std::string hex16(std::uint64_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (std::size_t i = 16; i-- > 0; v >>= 4) out[i] = kDigits[v & 0xf];
  return out;
}

std::string num(std::size_t v) { return std::to_string(v); }

}  // namespace

std::string FixedLu::emit_kernel_source(std::string_view name) const {
  const std::string nn = num(n * n);
  const std::string nv = num(n);
  std::string s;
  s += "/// Vygenerované operáciou FixedLu::emit_kernel_source (D18), odtlačok 0x" + hex16(fingerprint()) +
       ", n = " + nv + ". NEUPRAVOVAŤ RUČNE.\n";
  s += "bool " + std::string(name) + "(std::span<double> jm, std::span<double> f, [[maybe_unused]] double floor) {\n";
  // std::cmp_less keeps the n = 0 form free of always-true comparison warnings.
  s += "  if (std::cmp_less(jm.size(), " + nn + ") || std::cmp_less(f.size(), " + nv +
       ")) base::fatal(\"assertion failed: jm.len() >= " + nn + " && f.len() >= " + nv + "\");\n";
  s += "  [[maybe_unused]] double* const J = jm.data();\n";
  s += "  [[maybe_unused]] double* const F = f.data();\n";
  s += "  [[maybe_unused]] double d = 0.0;\n";
  s += "  [[maybe_unused]] double m = 0.0;\n";
  for (const PivotOp& p : piv) {
    s += "  d = J[" + num(p.diag) + "]; if (std::fabs(d) < floor) return false;\n";
    for (std::uint32_t r = p.rows_begin; r < p.rows_end; ++r) {
      const RowOp& op = rows[r];
      s += "  m = J[" + num(op.mi) + "] / d; if (m != 0.0) {";
      for (std::uint32_t i = p.cks_begin; i < p.cks_end; ++i) {
        s += " J[" + num(std::size_t{op.pjn} + cks[i]) + "] -= m * J[" + num(std::size_t{p.pin} + cks[i]) + "];";
      }
      s += " F[" + num(op.pj) + "] -= m * F[" + num(p.pi) + "]; }\n";
    }
  }
  for (std::size_t k = piv.size(); k-- > 0;) {
    const PivotOp& p = piv[k];
    s += "  m = F[" + num(p.pi) + "];";
    for (std::uint32_t i = p.cks_begin; i < p.cks_end; ++i) {
      s += " m -= J[" + num(std::size_t{p.pin} + cks[i]) + "] * F[" + num(pks[i]) + "];";
    }
    s += " F[" + num(p.pi) + "] = m / J[" + num(p.diag) + "];\n";
  }
  s += "  return true;\n";
  s += "}\n";
  return s;
}

}  // namespace solver
