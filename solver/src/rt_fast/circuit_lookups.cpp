/*
 * Resolves net names to node numbers and reads element values by scanning the circuit's lists. The
 * element lookups resolve their names first, so an unknown net is reported before a scan starts.
 * Capacitance and conductance add up parallel parts, whereas the op-amp and diode lookups stop at
 * the first match, which makes device order matter for them.
 */
#include "solver/src/rt_fast/circuit_lookups.h"

#include <string>
#include <utility>

namespace solver {
namespace {

constexpr double kThermalVoltage = 0.02585;  // V, as in the junction stamps

base::Error missing_net(std::string_view name) {
  std::string msg = "rt_fast: chýba net ";
  msg.append(name);
  return base::err(std::move(msg));
}

// Both nodes, the first name looked up first.
base::Result<std::pair<std::size_t, std::size_t>> node_pair(const CircuitView& view, std::string_view a,
                                                            std::string_view b) {
  auto p = rt_fast_node(view, a);
  PELM_TRY(p);
  auto q = rt_fast_node(view, b);
  PELM_TRY(q);
  return std::pair{*p, *q};
}

// Ignores orientation: an element from 3 to 4 also joins 4 and 3. When p equals q, only an element
// with both ends on that node matches.
bool joins(std::size_t a, std::size_t b, std::size_t p, std::size_t q) {
  return (a == p && b == q) || (a == q && b == p);
}

// The first OpAmp2 whose output is the named node.
base::Result<const OpAmp2*> opamp_at(const CircuitView& view, std::string_view output) {
  auto o = rt_fast_node(view, output);
  PELM_TRY(o);
  for (const Device& d : view.devices) {
    // The pointer returned leads into the borrowed device list, so it is valid no longer than that
    // list.
    if (const OpAmp2* op = d.get_if<OpAmp2>(); op != nullptr && op->o == *o) return op;
  }
  std::string msg = "rt_fast: chýba OZ s výstupom ";
  msg.append(output);
  return base::err(std::move(msg));
}

}  // namespace

base::Result<std::size_t> rt_fast_engine_net(const BlockEngine& engine, std::string_view name) {
  if (const auto k = engine.node_index(name)) return *k;
  return missing_net(name);
}

base::Result<std::size_t> rt_fast_node(const CircuitView& view, std::string_view name) {
  // Ground is settled before the map is searched, so an entry called "0" in the map would not be
  // consulted.
  if (name == "0") return std::size_t{0};
  const auto it = view.nodes.find(std::string(name));
  if (it == view.nodes.end()) return missing_net(name);
  return it->second;
}

base::Result<double> rt_fast_capacitance_between(const CircuitView& view, std::string_view a, std::string_view b) {
  auto nodes = node_pair(view, a, b);
  PELM_TRY(nodes);
  const auto [p, q] = *nodes;
  // Negative zero is the exact neutral start of a floating-point sum: adding any value to it
  // returns that value, even -0.0. It compares equal to 0.0, so a test for "no capacitor" still
  // works on it.
  double sum = -0.0;
  for (const CapacitorItem& c : view.capacitors) {
    if (joins(c.a, c.b, p, q)) sum += c.c;
  }
  return sum;
}

base::Result<double> rt_fast_resistor_conductance(const CircuitView& view, std::string_view a, std::string_view b) {
  auto nodes = node_pair(view, a, b);
  PELM_TRY(nodes);
  const auto [p, q] = *nodes;
  double sum = -0.0;
  for (const Device& d : view.devices) {
    if (const R* r = d.get_if<R>(); r != nullptr && joins(r->a, r->b, p, q)) sum += r->g;
  }
  // Written as a negated comparison so that NaN is refused along with zero and negative sums.
  // Callers can then divide by the result; two 1 kΩ resistors in parallel pass as 0.002 S.
  if (!(sum > 0.0)) {
    return base::err("rt_fast: medzi uzlami " + std::to_string(p) + " a " + std::to_string(q) + " nie je odpor");
  }
  return sum;
}

base::Result<double> rt_fast_opamp_offset(const CircuitView& view, std::string_view output) {
  auto op = opamp_at(view, output);
  PELM_TRY(op);
  return (*op)->voff;
}

base::Result<double> rt_fast_opamp_vmax(const CircuitView& view, std::string_view output) {
  auto op = opamp_at(view, output);
  PELM_TRY(op);
  return (*op)->vmax;
}

base::Result<DiodeSection> rt_fast_diode_params(const CircuitView& view, std::string_view anode,
                                                std::string_view cathode) {
  auto nodes = node_pair(view, anode, cathode);
  PELM_TRY(nodes);
  const auto [a, k] = *nodes;
  for (const Device& d : view.devices) {
    // Swapping the two names does not find the same diode. Junctions held as other device types
    // between these nodes are passed over.
    if (const DiodeRs* dr = d.get_if<DiodeRs>(); dr != nullptr && dr->a == a && dr->k == k) {
      // The slope voltage is n times the thermal voltage, so n = 2 gives 0.0517 V.
      return DiodeSection::from(Dio{.is = dr->is_, .nvt = dr->n * kThermalVoltage, .rs = dr->rs});
    }
  }
  return base::err("rt_fast: chýba dióda " + std::to_string(a) + "→" + std::to_string(k));
}

}  // namespace solver
