// The front and back networks of the 29-band board as the plug-in builds them: stored netlist,
// network options with the band capacitors prewarped for the internal rate, topology cache 128
// and region walk 32 on every block; the back network decimated by 4.
#pragma once

#include <string>

#include "solver/generated/m11_stored.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/netlist.h"
#include "solver/src/m11/board_networks.h"
#include "solver/src/m11/board_options.h"
#include "solver/src/rt_blocks/block_engine.h"

namespace board_engine {

inline constexpr std::size_t kCache = 128;
inline constexpr std::uint64_t kWalk = 32;
inline constexpr std::uint64_t kBackDecimation = 4;
// The plug-in's scale of a full-scale host sample into the front network's input pair.
inline constexpr double kInputScale = 11.233724381389269;

inline const solver::Circuit& board() {
  static const solver::Circuit c = [] {
    auto n = solver::parse_netlist(solver::skryte::BOARD_NETLIST());
    if (!n.ok()) base::fatal("board netlist: " + n.error());
    return solver::build_circuit(std::move(n).take());
  }();
  return c;
}

inline solver::ModelOptions network_options(solver::ModelVariant v, double rate) {
  solver::ModelOptions o = solver::m11_variant_options(v);
  solver::prewarp_band_caps(o, rate);
  return o;
}

inline base::Result<solver::BlockEngine> network(solver::ModelVariant v, double rate) {
  const solver::ModelOptions o = network_options(v, rate);
  auto e = v == solver::ModelVariant::Back
               ? solver::BlockEngine::create_decimated(board(), o, solver::m11_block_table(v), 1.0 / rate,
                                                       kBackDecimation)
               : solver::BlockEngine::create(board(), o, solver::m11_block_table(v), 1.0 / rate);
  if (!e.ok()) return e;
  e->set_topology_cache(kCache);
  for (solver::Block& b : e->blocks) b.region_walk_limit = kWalk;
  return e;
}

inline std::size_t node(const std::string& name) { return board().nodes.at(name); }

}  // namespace board_engine
