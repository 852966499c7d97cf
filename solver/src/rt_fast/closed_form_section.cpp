/*
 * Gathers the coefficients of the closed-form section from a compiled circuit. Numeric labels are
 * turned into net names, the names into nodes, and the nodes into summed or first-matching element
 * values; the first lookup that fails ends the build with its error. Conductances are then
 * inverted, combined into series resistances, time constants and one bias voltage, and stored in
 * the section.
 */
#include "solver/src/rt_fast/closed_form_section.h"

#include <cstddef>
#include <string>
#include <vector>

#include "base/src/fatal.h"
#include "solver/generated/fast_stored.h"
#include "solver/src/lib/compile_circuit.h"
#include "solver/src/rt_fast/circuit_lookups.h"

namespace solver {
namespace {

// The section's nodes by label: 0 is ground, k in 1..23 the stored name k.
struct SectionNodes {
  // Borrowed, so the view must outlive this object; the builder keeps both as locals, the view
  // declared first.
  const CircuitView& view;
  const std::vector<std::string>& names = skryte::FAST_SECTION_NODES();

  std::string_view name(std::size_t k) const {
    if (k == 0) return "0";
    // Labels are written into the builder, not read from the circuit, so one beyond the list is a
    // programming error and ends in fatal instead of an error result.
    if (k > names.size()) base::fatal("skr");
    return names[k - 1];
  }
  base::Result<double> g(std::size_t x, std::size_t y) const {
    return rt_fast_resistor_conductance(view, name(x), name(y));
  }
  base::Result<double> c(std::size_t x, std::size_t y) const {
    return rt_fast_capacitance_between(view, name(x), name(y));
  }
  base::Result<DiodeSection> d(std::size_t anode, std::size_t cathode) const {
    return rt_fast_diode_params(view, name(anode), name(cathode));
  }
  base::Result<double> voff(std::size_t x) const { return rt_fast_opamp_offset(view, name(x)); }
  base::Result<double> vmax(std::size_t x) const { return rt_fast_opamp_vmax(view, name(x)); }
};

// Each lookup into a named local; the first error returns from the builder.
#define PELM_LOOKUP(var, expr) \
  auto var##_r = (expr);       \
  PELM_TRY(var##_r);           \
  const auto var = *var##_r

}  // namespace

// Matches the net name exactly and takes the first supply listed for it; later entries for the
// same rail have no effect.
base::Result<double> find_supply(const ModelOptions& options, std::string_view rail) {
  for (const Supply& s : options.supplies) {
    if (s.net == rail) return s.volts;
  }
  std::string msg = "rt_fast: chýba napájanie ";
  msg.append(rail);
  return base::err(std::move(msg));
}

base::Result<ClosedFormSection> build_closed_form_section(const Circuit& circuit, const ModelOptions& options) {
  auto compiled = compile_circuit(circuit, options, true);
  PELM_TRY(compiled);
  // Borrows the device and capacitor lists from compiled, which therefore has to stay alive
  // through all the lookups below.
  const CircuitView view{compiled->devices, compiled->capacitors, circuit.nodes};
  const SectionNodes at{view};
  ClosedFormSection s;

  // The order of the lookups decides which error is reported when several parts are absent. A
  // conductance that gets through is positive, so the reciprocals further down do not divide by
  // zero.
  PELM_LOOKUP(g1, at.g(1, 2));
  PELM_LOOKUP(g2, at.g(3, 4));
  PELM_LOOKUP(g3, at.g(4, 0));
  PELM_LOOKUP(g4, at.g(4, 5));
  PELM_LOOKUP(g5, at.g(2, 6));
  PELM_LOOKUP(g6, at.g(6, 0));
  PELM_LOOKUP(d_1_7, at.d(1, 7));
  // Resistances in series add, hence the sum of reciprocals: 0.001 S and 0.0005 S give 1000 + 2000
  // = 3000 Ω.
  s.diode_b = d_1_7.with_series(1.0 / g1 + 1.0 / g6 + 1.0 / g5);
  PELM_LOOKUP(d_7_3, at.d(7, 3));
  s.diode_a = d_7_3.with_series(1.0 / g2);

  PELM_LOOKUP(g7, at.g(8, 9));
  PELM_LOOKUP(g8, at.g(9, 10));
  PELM_LOOKUP(g9, at.g(11, 12));
  PELM_LOOKUP(g10, at.g(12, 10));
  PELM_LOOKUP(d_8_5, at.d(8, 5));
  s.diode_c = d_8_5.with_series(1.0 / g8 + 1.0 / g7);
  PELM_LOOKUP(d_5_11, at.d(5, 11));
  s.diode_d = d_5_11.with_series(1.0 / g10 + 1.0 / g9);

  // An absent capacitor is no error for this lookup: it yields -0.0 and the build goes on.
  PELM_LOOKUP(c1, at.c(10, 0));
  PELM_LOOKUP(g11, at.g(10, 0));
  PELM_LOOKUP(o1, at.voff(5));
  PELM_LOOKUP(o2, at.voff(13));
  PELM_LOOKUP(o3, at.voff(14));

  PELM_LOOKUP(g12, at.g(13, 15));
  PELM_LOOKUP(g13, at.g(16, 15));
  PELM_LOOKUP(g14, at.g(15, 14));
  PELM_LOOKUP(g15, at.g(17, 18));
  PELM_LOOKUP(g16, at.g(18, 19));
  PELM_LOOKUP(g17, at.g(19, 16));
  PELM_LOOKUP(g18, at.g(16, 20));
  PELM_LOOKUP(g19, at.g(20, 21));
  // Rail voltages are taken from the options, not from the compiled devices, so both rails need an
  // entry there under the stored net name.
  PELM_LOOKUP(v1, find_supply(options, at.name(17)));
  PELM_LOOKUP(v2, find_supply(options, at.name(21)));

  PELM_LOOKUP(g20, at.g(22, 0));
  PELM_LOOKUP(d_22_14, at.d(22, 14));
  s.diode_e = d_22_14.with_series(1.0 / g20);
  PELM_LOOKUP(g21, at.g(23, 22));
  PELM_LOOKUP(c2, at.c(23, 22));
  PELM_LOOKUP(c3, at.c(4, 5));
  PELM_LOOKUP(m, at.vmax(14));

  s.voff_5 = o1;
  s.r_4_5 = 1.0 / g4;
  s.r_4_0 = 1.0 / g3;
  s.r_2_6_0 = 1.0 / g6 + 1.0 / g5;
  // Capacitance times resistance in seconds: 100 nF across 10 kΩ gives 1 ms.
  s.tau_4_5 = c3 * (1.0 / g4);
  s.c_10 = c1;
  s.g_10 = g11 + 1e-9;  // the leak of node 10 never vanishes
  s.voff_13 = o2;
  s.voff_14 = o3;
  s.r_13_15 = 1.0 / g12;
  s.r_16_15 = 1.0 / g13;
  s.r_15_14 = 1.0 / g14;
  // Treats the three resistors from node 16 to rail 17 as one branch, and the two towards rail 21
  // as another. This holds while the nodes between them carry no other current.
  const double ga = 1.0 / (1.0 / g17 + 1.0 / g16 + 1.0 / g15);
  const double gb = 1.0 / (1.0 / g18 + 1.0 / g19);
  // Node 16 settles at the average of the voltages around it, weighted by conductance, with the
  // far end of g13 taken to sit at o3. With three equal conductances, o3 = 0, v2 = 0 and v1 = 9 it
  // is 3 V.
  s.bias_16 = (o3 * g13 + v2 * gb + v1 * ga) / (g13 + ga + gb);
  s.vmax_14 = m;
  s.r_22_0 = 1.0 / g20;
  s.tau_23_22 = (1.0 / g21) * c2;
  s.c_23_22 = c2;
  return s;
}

#undef PELM_LOOKUP

}  // namespace solver
