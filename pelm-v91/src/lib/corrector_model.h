// Options and circuit of a board's networks, and corrector models built from requests.
//
// model_options_for: m11_variant_options, band capacitors prewarped for the rate; with
// PELM_SLEDOVACE_PLNE present (any value, also empty; read at every call) no transistor is
// linearised. model_from_static: the stored board netlist, parsed and numbered afresh.
//
// build_corrector_model: fader positions from the gains, the EQ switch, the corrector network
// built (first use, or a new rate) or re-applied (same rate), reduced to a state space,
// diagonalised with drop tolerance 1e-9 and checked over 256 samples. Errors: the netlist
// reader's and block engine's texts, "model: sw", "korektor nie je lineárny", the modal
// filter's texts and "modálny model nesedí so sústavou ({:.2e} / {:.2e})".
#pragma once

#include <cstddef>
#include <optional>

#include "base/src/result.h"
#include "pelm-v91/src/lib/band_settings.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/model_options.h"
#include "solver/src/m11/model_variant.h"
#include "solver/src/modal/modal_filter.h"
#include "solver/src/modal/state_space.h"
#include "solver/src/rt_blocks/block_engine.h"

namespace pelm {

inline constexpr double kModalDropTol = 1e-9;
inline constexpr std::size_t kModalCheckSamples = 256;
inline constexpr double kModalCheckRatio = 0.001;

solver::ModelOptions model_options_for(solver::ModelVariant variant, double sample_rate);

base::Result<solver::Circuit> model_from_static();

struct CorrectorCache {
  std::optional<solver::BlockEngine> network;  // absent until the first build
  solver::Circuit circuit;
  double rate = 0.0;     // the rate `network` was built for
  std::size_t node = 0;  // index in `network` of the corrector's output node
};

base::Result<CorrectorCache> new_corrector_cache();

// The corrector options of a request (rate, faders, EQ switch).
solver::ModelOptions corrector_options(const ModelRequest& request);

base::Result<solver::ModalFilter> build_corrector_model(CorrectorCache& cache, const ModelRequest& request);

// Steps 6 and 7 of a build on a given state space: diagonalise, then accept the filter when
// its largest impulse-response error e over 256 samples is at most 0.001 × max(r, 1e-9), r
// the largest reference output (a NaN ratio fails).
base::Result<solver::ModalFilter> modal_model_of(const solver::StateSpace& ss);

}  // namespace pelm
