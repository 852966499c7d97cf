/*
 * Builds a board from one shared circuit and applies fader, EQ and LEVEL changes to it. create()
 * makes three engines, looks up the nodes that process() reads, records their rest values and
 * finishes through set_bands, which supplies the corrector filter. The corrector network is not
 * stepped per sample: it is rebuilt and linearised, and the resulting modal filter runs in its
 * place. set_level touches the back network alone.
 */
#include "tools/board-run/whole_board.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/src/numfmt.h"
#include "solver/generated/m11_stored.h"
#include "solver/src/lib/netlist.h"
#include "solver/src/m11/board_networks.h"
#include "solver/src/m11/board_options.h"

namespace boardrun {
namespace {

using solver::ModelVariant;

constexpr std::size_t kTopologyCache = 128;
constexpr std::uint64_t kRegionWalk = 32;
constexpr std::uint64_t kBackDecimation = 4;

// The prewarping depends on the rate, so create() and set_bands both come through here to give the
// corrector the same base options.
solver::ModelOptions network_options(ModelVariant v, double rate) {
  solver::ModelOptions o = solver::m11_variant_options(v);
  solver::prewarp_band_caps(o, rate);
  return o;
}

// The error text carries the role and not the node name that was looked up.
base::Result<std::size_t> named(const solver::BlockEngine& e, const std::string& name, const char* role) {
  const std::optional<std::size_t> k = e.node_index(name);
  if (!k) return base::err(std::string("model: ") + role);
  return *k;
}

void tune(solver::BlockEngine& e) {
  e.set_topology_cache(kTopologyCache);
  for (solver::Block& b : e.blocks) b.region_walk_limit = kRegionWalk;
}

}  // namespace

base::Result<const solver::Circuit*> board_circuit() {
  // The static result is made on the first call, and a failure is kept too, so later calls return
  // the same error. The pointer handed out refers to this object and is not the caller's to free.
  static const base::Result<solver::Circuit> circuit = []() -> base::Result<solver::Circuit> {
    auto n = solver::parse_netlist(solver::skryte::BOARD_NETLIST());
    PELM_TRY(n);
    return solver::build_circuit(std::move(n).take());
  }();
  if (!circuit.ok()) return base::err(circuit.error());
  return &*circuit;
}

base::Result<WholeBoard> WholeBoard::create(double rate, double level) {
  auto circuit = board_circuit();
  PELM_TRY(circuit);
  const solver::Circuit& c = **circuit;
  const double dt = 1.0 / rate;

  auto front = solver::BlockEngine::create(c, network_options(ModelVariant::Front, rate),
                                           solver::m11_block_table(ModelVariant::Front), dt);
  PELM_TRY(front);
  auto corr = solver::BlockEngine::create(c, network_options(ModelVariant::Corrector, rate),
                                          solver::m11_block_table(ModelVariant::Corrector), dt);
  PELM_TRY(corr);
  solver::ModelOptions back_options = network_options(ModelVariant::Back, rate);
  // The level goes into a copy, so back_options stays free of it and set_level can start from the
  // same base each time.
  solver::ModelOptions at_level = back_options;
  solver::set_level_pot(at_level, 1.0 - level);
  auto back = solver::BlockEngine::create_decimated(c, at_level, solver::m11_block_table(ModelVariant::Back), dt,
                                                    kBackDecimation);
  PELM_TRY(back);

  WholeBoard b{.rate = rate,
               .front = std::move(front).take(),
               .corrector_network = std::move(corr).take(),
               .corrector = {},
               .back = std::move(back).take(),
               .back_options = std::move(back_options)};
  tune(b.front);
  tune(b.back);
  auto fo = named(b.front, solver::m11_front_output_node(), "en");
  auto co = named(b.corrector_network, solver::m11_corrector_output_node(), "sw");
  auto op = named(b.back, solver::m11_output_pos_node(), "out");
  auto on = named(b.back, solver::m11_output_neg_node(), "out");
  PELM_TRY(fo);
  PELM_TRY(co);
  PELM_TRY(op);
  PELM_TRY(on);
  b.front_out = *fo, b.corrector_out = *co, b.out_pos = *op, b.out_neg = *on;
  // The offsets are read before any sample is processed, while x still holds the rest values.
  // set_level does not renew them.
  b.front_offset = b.front.x[b.front_out];
  b.out_offset = b.back.x[b.out_pos] - b.back.x[b.out_neg];
  BandGains centred{};
  // This has to come after rate and corrector_out are set, since set_bands uses both.
  PELM_TRY(b.set_bands(centred, true));
  return b;
}

base::Status WholeBoard::set_bands(const BandGains& gains, bool eq_on) {
  auto circuit = board_circuit();
  PELM_TRY(circuit);
  // The options are built afresh and every slider is set, so the result does not depend on earlier
  // fader settings.
  solver::ModelOptions o = network_options(ModelVariant::Corrector, rate);
  for (std::size_t k = 0; k < gains.size(); ++k) {
    solver::set_band_slider(o, k, solver::band_fader_position(gains[k]));
  }
  solver::set_eq_switch(o, eq_on ? 1 : 0);
  PELM_TRY(corrector_network.rebuild(**circuit, o, solver::m11_block_table(ModelVariant::Corrector)));
  const std::optional<solver::StateSpace> ss = corrector_network.linearize(corrector_out);
  if (!ss) return base::err("korektor nie je lineárny");
  auto model = solver::build_modal_filter(*ss, 1e-9);
  PELM_TRY(model);
  const solver::ModalCheck check = solver::check_modal_filter(*model, *ss, 256);
  // The negated comparison also rejects a NaN. The error is relative to the largest reference
  // value: 0.003 against 2 is 0.0015 and fails. The 1e-9 floor avoids a division by zero.
  if (!(check.max_error / std::max(check.max_reference, 1e-9) <= 0.001)) {
    return base::err("modálny model nesedí so sústavou (" + base::fmt_exp(check.max_error, 2) + " / " +
                     base::fmt_exp(check.max_reference, 2) + ")");
  }
  // State is carried over only between filters of equal size, and not on the first call if the
  // filter is still empty. Otherwise the new filter keeps the state it was built with.
  if (model->n == corrector.n && corrector.n > 0) {
    std::vector<double> x(corrector.n), scratch(corrector.n);
    corrector.export_state(x, scratch);
    model->import_state(x);
  }
  // The running filter is replaced only here, so after any earlier error it goes on with its
  // previous settings.
  corrector = std::move(model).take();
  return {};
}

base::Status WholeBoard::set_level(double level) {
  auto circuit = board_circuit();
  PELM_TRY(circuit);
  solver::ModelOptions o = back_options;
  solver::set_level_pot(o, 1.0 - level);
  return back.rebuild(**circuit, o, solver::m11_block_table(ModelVariant::Back));
}

}  // namespace boardrun
