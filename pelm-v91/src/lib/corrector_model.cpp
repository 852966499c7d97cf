/*
 * Turns a request's band gains and EQ switch into a modal filter that has been compared with the
 * network it stands for. The settings become solver options, the corrector network is built or
 * re-applied with them, and its linearisation at the output node is diagonalised and checked.
 * CorrectorCache carries network, rate and node index from call to call, so new gains at an
 * unchanged rate avoid a full build. The first step that fails ends the build with its error.
 */
#include "pelm-v91/src/lib/corrector_model.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/src/env.h"
#include "base/src/numfmt.h"
#include "solver/generated/m11_stored.h"
#include "solver/src/lib/netlist.h"
#include "solver/src/m11/board_networks.h"
#include "solver/src/m11/board_options.h"

namespace pelm {

solver::ModelOptions model_options_for(solver::ModelVariant variant, double sample_rate) {
  solver::ModelOptions o = solver::m11_variant_options(variant);
  solver::prewarp_band_caps(o, sample_rate);
  if (base::env_present("PELM_SLEDOVACE_PLNE")) o.linearized.clear();
  return o;
}

base::Result<solver::Circuit> model_from_static() {
  base::Result<solver::Netlist> parsed = solver::parse_netlist(solver::skryte::BOARD_NETLIST());
  PELM_TRY(parsed);
  return solver::build_circuit(std::move(parsed).take());
}

base::Result<CorrectorCache> new_corrector_cache() {
  base::Result<solver::Circuit> c = model_from_static();
  PELM_TRY(c);
  CorrectorCache cache;
  cache.circuit = std::move(c).take();
  return cache;
}

solver::ModelOptions corrector_options(const ModelRequest& request) {
  solver::ModelOptions o = model_options_for(solver::ModelVariant::Corrector, request.sample_rate);
  for (std::size_t i = 0; i < kBandCount; ++i) {
    solver::set_band_slider(o, i, solver::band_fader_position(static_cast<double>(request.settings.gains[i])));
  }
  solver::set_eq_switch(o, request.settings.eq_on ? 1 : 0);
  return o;
}

base::Result<solver::ModalFilter> modal_model_of(const solver::StateSpace& ss) {
  base::Result<solver::ModalFilter> filter = solver::build_modal_filter(ss, kModalDropTol);
  if (!filter.ok()) return filter;
  const solver::ModalCheck check = solver::check_modal_filter(*filter, ss, kModalCheckSamples);
  // The floor keeps the division finite for an all-zero reference: the largest error accepted is
  // then 0.001 × 1e-9 = 1e-12.
  const double ratio = check.max_error / std::max(check.max_reference, 1e-9);
  if (ratio <= kModalCheckRatio) return filter;
  return base::err("modálny model nesedí so sústavou (" + base::fmt_exp(check.max_error, 2) + " / " +
                   base::fmt_exp(check.max_reference, 2) + ")");
}

base::Result<solver::ModalFilter> build_corrector_model(CorrectorCache& cache, const ModelRequest& request) {
  const solver::ModelOptions o = corrector_options(request);
  const auto& table = solver::m11_block_table(solver::ModelVariant::Corrector);
  // A NaN rate on either side never equals.
  if (!cache.network.has_value() || !(cache.rate == request.sample_rate)) {
    base::Result<solver::BlockEngine> net = solver::BlockEngine::create(cache.circuit, o, table,
                                                                        1.0 / request.sample_rate);
    // The cache is written only once both the build and the node lookup have succeeded, so after
    // an error here it still holds its earlier network, rate and node as a matching set.
    PELM_TRY(net);
    const std::optional<std::size_t> node = net->node_index(solver::m11_corrector_output_node());
    if (!node.has_value()) return base::err("model: sw");
    cache.network = std::move(net).take();
    cache.rate = request.sample_rate;
    cache.node = *node;
  } else {
    // The node index from the first build is used again below without a new lookup, so this relies
    // on a re-apply keeping the node numbering.
    base::Status st = cache.network->rebuild(cache.circuit, o, table);
    PELM_TRY(st);
  }
  const std::optional<solver::StateSpace> ss = cache.network->linearize(cache.node);
  if (!ss.has_value()) return base::err("korektor nie je lineárny");
  return modal_model_of(*ss);
}

}  // namespace pelm
