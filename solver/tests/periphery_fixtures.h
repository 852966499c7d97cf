// The periphery boards' generated data as the tests use it: the parsed circuits of the
// composite model's networks, the fast-engine board and the twin board, and the option records
// and block tables each network is built with.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "solver/generated/composite_stored.h"
#include "solver/generated/fast_stored.h"
#include "solver/generated/m12_stored.h"
#include "solver/src/lib/block_tables.h"
#include "solver/src/lib/board_option_records.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/model_lookups.h"
#include "solver/src/lib/netlist.h"

namespace periphery {

inline solver::Circuit parse(const std::string& text) {
  auto n = solver::parse_netlist(text);
  if (!n.ok()) ADD_FAILURE() << n.error();
  return solver::build_circuit(std::move(n).take());
}

inline const solver::Circuit& composite_a() {
  static const solver::Circuit c = parse(solver::skryte::CMP_NETLIST_A());
  return c;
}
inline const solver::Circuit& composite_b() {
  static const solver::Circuit c = parse(solver::skryte::CMP_NETLIST_B());
  return c;
}
inline const solver::Circuit& fast_board() {
  static const solver::Circuit c = parse(solver::skryte::FAST_NETLIST());
  return c;
}
inline const solver::Circuit& twin_board() {
  static const solver::Circuit c = parse(solver::skryte::M12_NETLIST());
  return c;
}

// The fast-engine board runs on the base record (inputs IN1/IN2, rails VCC/VEE).
inline solver::ModelOptions fast_options() { return solver::ModelOptions::base(); }

// A network to build: its circuit, options and block table.
struct Network {
  std::string name;
  const solver::Circuit* circuit = nullptr;
  solver::ModelOptions options;
  std::vector<solver::BlockSpec> table;
};

// Network A with its side circuit (block model), network A with the side circuit left to the
// auxiliary block, network B, the fast board with all seven rows and the fast engine's part
// (rows F0–F3 without the closed-form section).
inline std::vector<Network> composite_and_fast_networks() {
  using namespace solver;
  const auto& fast = FAST_ENGINE_TABLE();
  return {
      {"composite A", &composite_a(), twelve_volt_switch_options(), COMPOSITE_TABLE_A()},
      {"composite A, aux model", &composite_a(), options_for_aux_block(twelve_volt_switch_options()),
       COMPOSITE_AUX_TABLE_A()},
      {"composite B", &composite_b(), twelve_volt_pot_options(), COMPOSITE_TABLE_B()},
      {"fast board", &fast_board(), fast_options(), fast},
      {"fast engine", &fast_board(), options_excluding_closed_form(fast_options()),
       std::vector<BlockSpec>(fast.begin(), fast.begin() + 4)},
  };
}

}  // namespace periphery
