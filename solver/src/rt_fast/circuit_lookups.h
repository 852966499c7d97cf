// Lookups by net name in a compiled circuit and in a block engine, for the builders of the
// fast composite engine and its closed-form section. They are pure reads with one linear scan
// of the device or capacitor list each.
//
// Names: rt_fast_node maps the one-character name "0" to ground (node 0) before it consults
// the node map; every other name, and every name given to rt_fast_engine_net (which has no "0"
// rule), must be a key of the map, else "rt_fast: chýba net {name}". A two-name lookup looks
// up the first name first and returns a failed lookup's error unchanged.
//
// Errors of the element lookups carry node numbers, not names, where noted.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "base/src/result.h"
#include "solver/src/lib/compile_circuit.h"
#include "solver/src/mna/device.h"
#include "solver/src/rt_blocks/block_engine.h"
#include "solver/src/rt_fast/diode_section.h"

namespace solver {

// A compiled circuit as the lookups read it; all three borrowed.
struct CircuitView {
  std::span<const Device> devices;
  std::span<const CapacitorItem> capacitors;
  const NodeMap& nodes;  // net name -> node index, the Circuit's map
};

// The node of a net in the engine's node-name map.
base::Result<std::size_t> rt_fast_engine_net(const BlockEngine& engine, std::string_view name);
// The node of a net ("0" is node 0).
base::Result<std::size_t> rt_fast_node(const CircuitView& view, std::string_view name);

// The summed capacitance (F) of the capacitors between the two nodes, either orientation,
// summed from -0.0: no capacitor gives -0.0, not an error.
base::Result<double> rt_fast_capacitance_between(const CircuitView& view, std::string_view a, std::string_view b);
// The summed conductance (S) of the R devices between the two nodes, either orientation; a
// sum that is not positive is "rt_fast: medzi uzlami {p} a {q} nie je odpor" (node numbers).
base::Result<double> rt_fast_resistor_conductance(const CircuitView& view, std::string_view a, std::string_view b);

// voff and vmax of the first OpAmp2 (device order) whose output o is the named node, else
// "rt_fast: chýba OZ s výstupom {name}".
base::Result<double> rt_fast_opamp_offset(const CircuitView& view, std::string_view output);
base::Result<double> rt_fast_opamp_vmax(const CircuitView& view, std::string_view output);

// The first DiodeRs (device order) with anode a = the first node and cathode k = the second
// (orientation matters) as a DiodeSection: is_, nvt = n × 0.02585 V, rs. None is
// "rt_fast: chýba dióda {a}→{k}" (node numbers).
base::Result<DiodeSection> rt_fast_diode_params(const CircuitView& view, std::string_view anode,
                                                std::string_view cathode);

}  // namespace solver
