// A small all-linear network for the linearisation and rebuild tests, built from netlist text.
//
//   IN --R1 1k-- N1 --R2 1k-- N2 --P1 10k (wiper N3)-- GND     IN2 --R6 1k-- GND
//                |            |          |
//               C1 10n       C2 10n     C3 10n          VP (rail) --R4 10k-- N2 (with_rail)
//   S1 (SPDT, common N3): pin 1 N4, pin 3 N5;  N4 --R7 100k-- GND;  N5 --R8 47k-- GND
//   S2 (SPST) N5 -- N6;  N6 --R9 22k-- GND, C4 4.7n
//   N7 --R10 1k-- N8 (a pair on its own: R10 = 1e-12 Ω makes its Jacobian singular)
//   S3 (SPST) N1 -- N9;  N9 --R11 10k-- GND
// Switches without an entry are open (S1 then joins N3 to N5). Rows: "a" owns IN, IN2, N1,
// N9; "b" owns N2..N8 (or one row "all" owns every node).
#pragma once

#include <string>
#include <vector>

#include "compile_fixture.h"
#include "solver/src/lib/block_spec.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/model_options.h"

namespace linear_fixture {

using compile_test::Net;
using compile_test::Part;

inline solver::Circuit make_circuit(bool with_rail) {
  std::vector<Part> parts = {{"R1", "1k", "R"},
                             {"C1", "10n", "C"},
                             {"R2", "1k", "R"},
                             {"C2", "10n", "C"},
                             {"P1", "10k", "R_Potentiometer"},
                             {"C3", "10n", "C"},
                             {"S1", "", "SW_SPDT"},
                             {"R7", "100k", "R"},
                             {"R8", "47k", "R"},
                             {"S2", "", "SW_Push"},
                             {"R9", "22k", "R"},
                             {"C4", "4n7", "C"},
                             {"R6", "1k", "R"},
                             {"R10", "1k", "R"},
                             {"S3", "", "SW_Push"},
                             {"R11", "10k", "R"}};
  std::vector<Net> nets = {{"IN", {"R1.1"}},
                           {"IN2", {"R6.1"}},
                           {"N1", {"R1.2", "C1.1", "R2.1", "S3.1"}},
                           {"N2", {"R2.2", "C2.1", "P1.1"}},
                           {"N3", {"P1.2", "C3.1", "S1.2"}},
                           {"N4", {"S1.1", "R7.1"}},
                           {"N5", {"S1.3", "R8.1", "S2.1"}},
                           {"N6", {"S2.2", "R9.1", "C4.1"}},
                           {"N7", {"R10.1"}},
                           {"N8", {"R10.2"}},
                           {"N9", {"S3.2", "R11.1"}},
                           {"GND", {"C1.2", "C2.2", "P1.3", "C3.2", "R7.2", "R8.2", "R9.2", "C4.2", "R6.2", "R11.2"}}};
  if (with_rail) {
    parts.push_back({"R4", "10k", "R"});
    nets[3].pins.push_back("R4.2");
    nets.push_back({"VP", {"R4.1"}});
  }
  return compile_test::circuit_of(parts, nets);
}

inline const solver::Circuit& circuit(bool with_rail = true) {
  static const solver::Circuit railed = make_circuit(true);
  static const solver::Circuit plain = make_circuit(false);
  return with_rail ? railed : plain;
}

inline solver::ModelOptions options(bool with_rail = true) {
  solver::ModelOptions o;
  o.input1 = "IN";
  o.input2 = "IN2";
  if (with_rail) o.supplies = {{"VP", 10.0}};
  o.sw_topology = true;
  return o;
}

inline std::vector<solver::BlockSpec> two_rows() {
  return {{std::nullopt, "a", {"IN", "IN2", "N1", "N9"}, {}, false},
          {std::nullopt, "b", {"N2", "N3", "N4", "N5", "N6", "N7", "N8"}, {}, false}};
}

inline std::vector<solver::BlockSpec> one_row() {
  return {{std::nullopt, "all", {"IN", "IN2", "N1", "N2", "N3", "N4", "N5", "N6", "N7", "N8", "N9"}, {}, false}};
}

inline std::size_t node(const std::string& name, bool with_rail = true) { return circuit(with_rail).nodes.at(name); }

}  // namespace linear_fixture
