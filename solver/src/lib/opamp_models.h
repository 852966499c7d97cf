// Op-amp packages: their sections and the two searches for externally compensated op-amps.
//
// A section is (non-inverting input, inverting input, output) pin names; its internal node is
// "{ref}_x{output}", numbered by build_circuit for every section whose output pin is wired.
// The compiler's op-amp rules (compile_circuit.h) use the same table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "solver/src/lib/circuit.h"

namespace solver {

struct OpampSection {
  std::string_view p, m, o;
};

// The sections of an op-amp part hash, in package order; empty for every hash that has no
// sections (the single op-amp with fixed pins 3, 2, 6 included).
std::span<const OpampSection> opamp_sections(std::uint64_t part_hash);

// An externally compensated op-amp with the parts found on its compensation pins: resistors
// on its pin-3 net, capacitors (part text "C") on its pin-12 or pin-9 nets, in netlist order.
struct CompensationGroup {
  std::string opamp;
  std::vector<std::string> members;
  double capacitance = 0.0;  // F, of the capacitor on pin 12 (the last one when several)
};

// A capacitor (part text exactly "C") between the nets of pins 1 and 8 of a compensated
// macro-model op-amp.
struct CompensationCap {
  std::string opamp;
  std::string capacitor;
  double capacitance = 0.0;  // F
};

// One row per externally compensated op-amp whose pin-12 capacitor reads as a capacitance
// above zero, in netlist order. Nets come from the netlist alone (no pin overrides).
std::vector<CompensationGroup> find_compensation_caps(const Circuit& circuit);

// One row per readable capacitor between pins 1 and 8 of each compensated macro op-amp, in
// netlist order of the op-amps, then of the capacitors.
std::vector<CompensationCap> find_compensation_caps_alt(const Circuit& circuit);

}  // namespace solver
