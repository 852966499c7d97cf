// Small netlists for the compiler tests. Nets named N1..N9, NA.. sort to nodes 1, 2, ... in
// that order (GND is 0); internal nodes follow the nets.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solver/src/lib/circuit.h"
#include "solver/src/lib/compile_circuit.h"
#include "solver/src/lib/netlist.h"
#include "solver/src/mna/device.h"

namespace compile_test {

struct Part {
  std::string ref, value, part;
};

struct Net {
  std::string name;
  std::vector<std::string> pins;  // pin keys "ref.pin"
};

inline std::string netlist_text(const std::vector<Part>& parts, const std::vector<Net>& nets) {
  std::string s = "(export (components";
  for (const Part& p : parts) {
    s += " (comp (ref " + p.ref + ") (value \"" + p.value + "\") (libsource (part \"" + p.part + "\")))";
  }
  s += ") (nets";
  for (const Net& n : nets) {
    s += " (net (name \"" + n.name + "\")";
    for (const std::string& key : n.pins) {
      const auto dot = key.find('.');
      s += " (node (ref " + key.substr(0, dot) + ") (pin " + key.substr(dot + 1) + "))";
    }
    s += ")";
  }
  return s + "))";
}

inline solver::Circuit circuit_of(const std::vector<Part>& parts, const std::vector<Net>& nets) {
  auto n = solver::parse_netlist(netlist_text(parts, nets));
  if (!n.ok()) ADD_FAILURE() << n.error();
  return solver::build_circuit(std::move(n).take());
}

inline std::vector<std::string> texts(const std::vector<solver::Device>& devices) {
  std::vector<std::string> out;
  for (const solver::Device& d : devices) out.push_back(d.fmt());
  return out;
}

// Devices compared through their exact text form (every field, shortest round-trip numbers).
inline void expect_compiled(const solver::CompiledCircuit& got, const std::vector<solver::Device>& devices,
                            const std::vector<solver::CapacitorItem>& caps) {
  EXPECT_EQ(texts(got.devices), texts(devices));
  ASSERT_EQ(got.capacitors.size(), caps.size());
  for (std::size_t i = 0; i < caps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got.capacitors[i].a, caps[i].a);
    EXPECT_EQ(got.capacitors[i].b, caps[i].b);
    EXPECT_EQ(got.capacitors[i].c, caps[i].c);
  }
}

}  // namespace compile_test
