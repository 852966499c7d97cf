// One simulated board: front network → corrector modal filter → back network, at the internal
// rate between the two halves of a resampler, then the output transformer stage and the POWER
// mix with the dry input delayed by the board's latency.
//
// Rates: decimation d = 4 from a host rate of 150 kHz, 2 from 75 kHz, else 1; factor e = the
// oversampling choice (2 or 4; else 1), doubled once when e·host/d < 44 kHz; internal rate
// e·host/d, or 96 kHz below a host rate of 32 kHz (the board is then never run: latency 0).
//
// Audio is scaled to volts by kVoltsPerUnit; the input drives the front network as a balanced
// pair, the corrector takes the front output's deviation from rest and drives the back
// network, whose balanced output pair (less its rest value) is scaled back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/src/result.h"
#include "pelm-common/src/resample/resampler.h"
#include "pelm-common/src/xfmr/transformer_stage.h"
#include "pelm-v91/src/lib/band_settings.h"
#include "pelm-v91/src/lib/corrector_model.h"
#include "pelm-v91/src/lib/level_stage.h"
#include "pelm-v91/src/lib/model_exchange.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/model_options.h"
#include "solver/src/rt_blocks/block_engine.h"

namespace pelm {

// Full scale (1.0) is a sine of 11.2337 V peak on the balanced input: 7.943 V rms, +18.0 dBV.
inline constexpr double kVoltsPerUnit = 11.233724381389269;
// The clip node's settled peak when an output leg swings 11.8 V peak, 1.2 V short of the
// op-amps' 13 V limit (clip_node_peak in tools/board-gen/design.py).
inline constexpr double kClipVolts = 2.11;
inline constexpr double kLevelTolerance = 1e-4;
inline constexpr std::size_t kTopologyCache = 128;
inline constexpr std::uint64_t kRegionWalkLimit = 32;
inline constexpr std::uint64_t kPortWalkLimit = 3;
inline constexpr std::uint64_t kBackDecimation = 4;

struct BoardRates {
  std::uint8_t factor = 1;      // e
  std::uint8_t decimation = 1;  // d
  double internal_rate = 0.0;
};

BoardRates board_rates(double host_rate, std::uint8_t choice);
std::uint8_t effective_oversampling(double host_rate, std::uint8_t choice);

struct BoardEngine {
  solver::BlockEngine front;
  solver::BlockEngine back;
  CorrectorCache corrector_cache;
  solver::Circuit circuit;
  ModelExchange models;                   // corrector, outgoing, parked, retired, settings, offline
  solver::ModelOptions back_options;      // without the level setting
  std::optional<LevelStage> level_stage;  // LEVEL in place; absent: set_level rebuilds `back`
  std::vector<float> dry_ring;
  common::Resampler resampler;
  common::TransformerStage transformer;
  double internal_rate = 0.0;
  std::size_t front_out = 0;
  double front_offset = 0.0;
  std::size_t out_pos = 0;
  std::size_t out_neg = 0;
  std::size_t clip_node = 0;
  double out_offset = 0.0;
  double applied_level = 0.0;
  std::uint32_t resampler_latency = 0;
  std::size_t dry_pos = 0;
  bool below_32k = false;
  bool clipped = false;
  bool nonfinite = false;

  // Errors, in the order met: the netlist reader's and block engine's texts, "model: en",
  // the corrector texts, "model: out", "model: pk".
  static base::Result<BoardEngine> create(double host_rate, std::uint8_t choice, const BandSettings& settings,
                                          float level);

  std::uint32_t latency() const;
  void reset();
  // Re-applies LEVEL (0..1) to the back network's potentiometer when it moved by 1e-4 or more:
  // written into its block in place (level_stage.h), allocation-free, or else by rebuilding the
  // network; a failed re-apply is silent and tried again at the next call.
  void set_level(double level);

  // Front then back: the block sums of Newton solves, retries, fast-path factorisations of a
  // new topology, topology-cache stores and region-walk accepts (board_counters.cpp). Kept by
  // reset; allocates nothing.
  std::array<std::uint64_t, 10> counters() const;

  // One host sample through the board (see the file comment); `power_ramp` weighs the
  // processed signal against the delayed dry input.
  float process_sample(float x, bool xfmr_on, float power_ramp);

  // Corrector exchange (see ModelExchange).
  std::optional<ModelRequest> request_model(const BandSettings& s) {
    return models.request_model(s, [this](const ModelRequest& r) { return build_corrector_model(corrector_cache, r); });
  }
  std::optional<solver::ModalFilter> install_model(const BandSettings& s, solver::ModalFilter m) {
    return models.install_model(s, std::move(m));
  }
  void begin_block() { models.begin_block(); }
  std::optional<solver::ModalFilter> take_retired() { return models.take_retired(); }
  bool pending_matches(const ModelRequest& r) const { return models.pending_matches(r); }
  void model_failed(const BandSettings& s) { models.model_failed(s); }

 private:
  BoardEngine(solver::BlockEngine f, solver::BlockEngine b, CorrectorCache cache, solver::Circuit c,
              solver::ModalFilter corrector, const BandSettings& settings, double rate, const BoardRates& rates,
              double host_rate);
  double internal_sample(double u);
};

}  // namespace pelm
