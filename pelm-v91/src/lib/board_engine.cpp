/*
 * Runs one channel through a front network, a corrector filter and a back network at an internal
 * rate, then through the transformer stage at the host rate, and blends the result with the
 * delayed input. create builds the parts in signal order and records the node voltages of the new
 * networks, which internal_sample subtracts as offsets. process_sample calls internal_sample for
 * each sample the resampler yields. The clipped and nonfinite flags, once set there, stay set
 * until something such as reset clears them.
 */
#include "pelm-v91/src/lib/board_engine.h"

#include <cmath>
#include <utility>

#include "base/src/fatal.h"
#include "solver/src/m11/board_networks.h"
#include "solver/src/m11/board_options.h"

namespace pelm {

BoardRates board_rates(double host_rate, std::uint8_t choice) {
  BoardRates r;
  r.decimation = host_rate >= 150000.0 ? 4 : host_rate >= 75000.0 ? 2 : 1;
  r.factor = choice >= 2 ? choice : 1;
  // Doubles the factor where decimation would leave too low a rate. At 150000 Hz with choice 1,
  // 150000 / 4 = 37500 is below 44000, so the factor becomes 2 and the internal rate 75000.
  if (static_cast<double>(r.factor) * host_rate / static_cast<double>(r.decimation) < 44000.0) {
    r.factor = static_cast<std::uint8_t>(r.factor * 2);
  }
  r.internal_rate = host_rate < 32000.0 ? 96000.0
                                        : static_cast<double>(r.factor) * host_rate / static_cast<double>(r.decimation);
  return r;
}

std::uint8_t effective_oversampling(double host_rate, std::uint8_t choice) {
  return board_rates(host_rate, choice).factor;
}

namespace {

void tune_blocks(solver::BlockEngine& e) {
  e.set_topology_cache(kTopologyCache);
  for (solver::Block& b : e.blocks) {
    b.region_walk_limit = kRegionWalkLimit;
    b.port_walk_limit = kPortWalkLimit;
    // A slow block (the clip detector) starts each frame from its last solution: over a frame
    // of kBackDecimation samples a straight-line guess lands further from the solution.
    if (b.slow) b.predictor = false;
  }
}

// An unknown name comes back empty for the caller to report. An index outside x is fatal here,
// because the per-sample code later indexes x without a check.
std::optional<std::size_t> checked_node(const solver::BlockEngine& e, const std::string& name) {
  const std::optional<std::size_t> k = e.node_index(name);
  if (k.has_value() && *k >= e.x.size()) base::fatal("BoardEngine: node index outside the node list");
  return k;
}

}  // namespace

BoardEngine::BoardEngine(solver::BlockEngine f, solver::BlockEngine b, CorrectorCache cache, solver::Circuit c,
                         solver::ModalFilter corrector, const BandSettings& settings, double rate,
                         const BoardRates& rates, double host_rate)
    : front(std::move(f)),
      back(std::move(b)),
      corrector_cache(std::move(cache)),
      circuit(std::move(c)),
      models(std::move(corrector), settings, rate),
      resampler(rates.factor, rates.decimation),
      transformer(host_rate, kVoltsPerUnit),
      internal_rate(rate) {}

base::Result<BoardEngine> BoardEngine::create(double host_rate, std::uint8_t choice, const BandSettings& settings,
                                              float level) {
  // 1. Rates.
  const BoardRates rates = board_rates(host_rate, choice);
  const double fs = rates.internal_rate;
  const double dt = 1.0 / fs;
  // 2.-4. Front network.
  base::Result<solver::Circuit> circuit = model_from_static();
  PELM_TRY(circuit);
  base::Result<solver::BlockEngine> front = solver::BlockEngine::create(
      *circuit, model_options_for(solver::ModelVariant::Front, fs),
      solver::m11_block_table(solver::ModelVariant::Front), dt);
  PELM_TRY(front);
  tune_blocks(*front);
  // 5. The node that drives the corrector.
  const std::optional<std::size_t> front_out = checked_node(*front, solver::m11_front_output_node());
  if (!front_out.has_value()) return base::err("model: en");
  // Read before the first sample is processed, while x still holds the network's initial solution.
  const double front_offset = front->x[*front_out];
  // 6. Corrector.
  base::Result<CorrectorCache> cache = new_corrector_cache();
  PELM_TRY(cache);
  base::Result<solver::ModalFilter> corrector = build_corrector_model(*cache, ModelRequest{fs, settings});
  PELM_TRY(corrector);
  // 7.-8. Back network with the level applied to a copy of its options.
  solver::ModelOptions back_options = model_options_for(solver::ModelVariant::Back, fs);
  // back_options itself stays without a level, so set_level can start from a clean copy each time.
  solver::ModelOptions with_level = back_options;
  solver::set_level_pot(with_level, 1.0 - static_cast<double>(level));
  base::Result<solver::BlockEngine> back = solver::BlockEngine::create_decimated(
      *circuit, with_level, solver::m11_block_table(solver::ModelVariant::Back), dt, kBackDecimation);
  PELM_TRY(back);
  tune_blocks(*back);
  // 9. Output pair and clip detector.
  const std::optional<std::size_t> pos = checked_node(*back, solver::m11_output_pos_node());
  const std::optional<std::size_t> neg = checked_node(*back, solver::m11_output_neg_node());
  if (!pos.has_value() || !neg.has_value()) return base::err("model: out");
  const std::optional<std::size_t> clip = checked_node(*back, solver::m11_clip_node());
  if (!clip.has_value()) return base::err("model: pk");
  const double out_offset = back->x[*pos] - back->x[*neg];

  BoardEngine e(std::move(front).take(), std::move(back).take(), std::move(cache).take(), std::move(circuit).take(),
                std::move(corrector).take(), settings, fs, rates, host_rate);
  e.back_options = std::move(back_options);
  // Has to follow the construction of e: it works on the circuit and back network that e now owns,
  // as the locals have been moved from.
  e.level_stage = LevelStage::locate(e.circuit, e.back_options, solver::m11_block_table(solver::ModelVariant::Back),
                                     e.back, static_cast<double>(level));
  e.front_out = *front_out;
  e.front_offset = front_offset;
  e.out_pos = *pos;
  e.out_neg = *neg;
  e.clip_node = *clip;
  e.out_offset = out_offset;
  // 10.-15.
  e.resampler_latency = e.resampler.latency();
  // One slot more than the delay, so the current sample and the one a full latency older fit at
  // the same time.
  e.dry_ring.assign(static_cast<std::size_t>(e.resampler_latency) + e.transformer.latency() + 1, 0.0f);
  e.dry_pos = 0;
  e.applied_level = static_cast<double>(level);
  e.below_32k = host_rate < 32000.0;
  e.models.set_offline(true);
  return e;
}

std::uint32_t BoardEngine::latency() const {
  if (below_32k) return 0;
  return resampler_latency + transformer.latency();
}

void BoardEngine::reset() {
  front.reset();
  back.reset();
  models.reset();
  resampler.reset();
  transformer.reset();
  std::fill(dry_ring.begin(), dry_ring.end(), 0.0f);
  dry_pos = 0;
  clipped = false;
  nonfinite = false;
}

// Changes below the tolerance are dropped. The level stage is tried first, and the back network is
// rebuilt only if there is none or it declines. If the rebuild fails too, applied_level keeps its
// old value, so the next call with the same level tries again.
void BoardEngine::set_level(double level) {
  if (std::fabs(level - applied_level) < kLevelTolerance) return;
  if (level_stage && level_stage->apply(back, level)) {
    applied_level = level;
    return;
  }
  solver::ModelOptions o = back_options;
  solver::set_level_pot(o, 1.0 - level);
  if (back.rebuild(circuit, o, solver::m11_block_table(solver::ModelVariant::Back)).ok()) {
    applied_level = level;
  }
}

// The order is fixed: each network reads what the previous one solved for this same sample. The
// input drives the front as a balanced pair, so q = 1 V becomes +0.5 V and -0.5 V.
double BoardEngine::internal_sample(double u) {
  const double q = u * kVoltsPerUnit;
  (void)front.process(q * 0.5, q * -0.5);
  // Without the offset the corrector would filter the front's constant resting voltage along with
  // the signal.
  const double y = models.step(front.x[front_out] - front_offset);
  (void)back.process(y, 0.0);
  if (back.x[clip_node] > kClipVolts) clipped = true;
  return (back.x[out_pos] - back.x[out_neg] - out_offset) / kVoltsPerUnit;
}

float BoardEngine::process_sample(float x, bool xfmr_on, float power_ramp) {
  // Dry path: x delayed by the whole latency (the ring holds latency + 1 samples).
  const std::size_t h = dry_ring.size();
  const std::size_t d = std::min<std::size_t>(h - 1,
                                              static_cast<std::size_t>(resampler_latency) + transformer.latency());
  // A non-finite input would reach the output through the dry path; it is kept as 0.0 there.
  dry_ring[dry_pos] = std::isfinite(x) ? x : 0.0f;
  // Steps back d slots with wrap-around. With h = 31, d = 30 and dry_pos = 5 this reads slot 5 +
  // 31 - 30 = 6, the oldest one, which the next call overwrites.
  const std::size_t dry_at = dry_pos >= d ? dry_pos - d : dry_pos + h - d;
  const float dry = dry_ring[dry_at];
  dry_pos = dry_pos + 1 == h ? 0 : dry_pos + 1;

  std::array<float, 4> buf{};
  const std::uint32_t m = resampler.push(x, buf);
  // m can differ from 1: oversampling gives several internal samples per host sample, and
  // decimation gives none on some calls. pull still delivers one output per call.
  for (std::uint32_t i = 0; i < m; ++i) buf[i] = static_cast<float>(internal_sample(static_cast<double>(buf[i])));
  float r = resampler.pull(buf);
  // Caught before the transformer stage, so a bad value from the networks reaches neither its
  // delay nor the output; the flag records that it happened.
  if (!std::isfinite(r)) {
    nonfinite = true;
    r = 0.0f;
  }
  const float w = transformer.process_sample(r, xfmr_on);
  // A power_ramp of 0 gives the delayed input alone and 1 the processed signal. Both carry the
  // same delay, so values in between do not comb-filter.
  return dry + power_ramp * (w - dry);
}

}  // namespace pelm
