// A small two-block network for the block-engine tests, built from netlist text.
//
//   IN --R1 1k-- N1 --R2 1k-- N2 --R3 1k-- N3
//                |            |            |
//               C1 10n       C2 10n, D1/D2 antiparallel to GND   C3 10n
//   VP (10 V rail) --R4 10k-- N3;  FL --R5 1k-- GND (outside every row)
//   IN2 --R6 1k-- GND
// Rows: "a" owns IN, IN2, N1; "b" owns N2, N3.
#pragma once

#include <string>
#include <vector>

#include "compile_fixture.h"
#include "solver/src/lib/block_spec.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/model_options.h"
#include "solver/src/rt_blocks/block_engine.h"

namespace engine_fixture {

using compile_test::Net;
using compile_test::Part;

inline std::vector<Part> parts() {
  return {{"R1", "1k", "R"},  {"C1", "10n", "C"}, {"R2", "1k", "R"}, {"C2", "10n", "C"},
          {"D1", "1N", "D"},  {"D2", "1N", "D"},  {"R3", "1k", "R"}, {"C3", "10n", "C"},
          {"R4", "10k", "R"}, {"R5", "1k", "R"},  {"R6", "1k", "R"}};
}

inline std::vector<Net> nets() {
  return {{"IN", {"R1.1"}},
          {"IN2", {"R6.1"}},
          {"N1", {"R1.2", "C1.1", "R2.1"}},
          // D1 anode (pin 2) at N2, D2 cathode (pin 1) at N2.
          {"N2", {"R2.2", "C2.1", "D1.2", "D2.1", "R3.1"}},
          {"N3", {"R3.2", "C3.1", "R4.2"}},
          {"VP", {"R4.1"}},
          {"FL", {"R5.1"}},
          {"GND", {"C1.2", "C2.2", "D1.1", "D2.2", "C3.2", "R5.2", "R6.2"}}};
}

inline const solver::Circuit& circuit() {
  static const solver::Circuit c = compile_test::circuit_of(parts(), nets());
  return c;
}

inline solver::ModelOptions options() {
  solver::ModelOptions o;
  o.input1 = "IN";
  o.input2 = "IN2";
  o.supplies = {{"VP", 10.0}};
  o.sw_topology = true;
  return o;
}

inline std::vector<solver::BlockSpec> table() {
  return {{std::nullopt, "a", {"IN", "IN2", "N1"}, {}, false}, {std::nullopt, "b", {"N2", "N3"}, {}, false}};
}

inline std::size_t node(const std::string& name) { return circuit().nodes.at(name); }

}  // namespace engine_fixture

namespace engine_fixture {
// The engine of the table at 96 kHz, theta 0.5; reduced blocks go without topology checking.
inline solver::BlockEngine engine(bool reduce = false) {
  solver::ModelOptions o = options();
  o.sw_topology = !reduce;
  auto e = solver::BlockEngine::build(circuit(), o, table(), 1.0 / 96000.0, 0.5, 1, reduce);
  if (!e.ok()) base::fatal("engine fixture: " + e.error());
  return std::move(e).take();
}
}  // namespace engine_fixture
