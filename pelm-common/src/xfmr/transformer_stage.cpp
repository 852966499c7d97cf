/*
 * Switches a transformer model in and out of a signal, one sample at a time. process_sample()
 * moves the fade position and restarts an idle model from a stored fresh state, then run_model()
 * sends the sample through the resampler and the model and mixes the result with the delayed
 * input. Model state, resampler, drive and fade carry over between calls, so samples must arrive
 * in order. reset() adopts the current drive_target at once, while later changes are smoothed only
 * as the model runs.
 */
#include "pelm-common/src/xfmr/transformer_stage.h"

#include <algorithm>
#include <cmath>

#include "trafo/src/transformer_params.h"

namespace common {
namespace {

constexpr double kXsatDb[] = {-12.0, 0.0, 6.0, 12.0, 18.0};

Resampler stage_resampler(double rate) {
  return rate < kTransformerOversampleBelow ? Resampler(2, 1) : Resampler(1, 1);
}

trafo::TransformerState fresh_state(double rate) {
  // The factor must match stage_resampler(), because the model advances once per resampled sample:
  // at 48 kHz the step is 1/96000 s.
  const double r = rate < kTransformerOversampleBelow ? 2.0 : 1.0;
  return trafo::transformer_state(trafo::transformer_params(true), 1.0 / (r * rate), kTransformerSourceR);
}

}  // namespace

double xsat_drive(std::uint32_t index) {
  const double db = index < std::size(kXsatDb) ? kXsatDb[index] : kXsatDb[0];
  return std::pow(10.0, db / 20.0);
}

TransformerStage::TransformerStage(double host_rate, double volts_per_unit)
    : resampler(stage_resampler(host_rate)),
      state(fresh_state(host_rate)),
      pristine(state),
      volts(volts_per_unit),
      drive_coef(1.0 - std::exp(-1.0 / (0.02 * host_rate))) {}

void TransformerStage::reset() {
  state = pristine;
  resampler.reset();
  drive = drive_target;
  fade = 0;
  run_count = 0;
  active = 0;
  init = 1;
  align_ring.fill(0.0f);
  align_pos = 0;
}

void TransformerStage::restart() {
  state = pristine;
  resampler.reset();
  run_count = 0;
  active = 1;
}

float TransformerStage::process_sample(float x, bool on) {
  // The read follows the write: with no latency the delayed sample is x itself.
  const std::uint32_t d = resampler.latency();
  align_ring[align_pos] = x;
  const float delayed = align_ring[(align_pos + 64 - std::min<std::uint32_t>(d, 63)) % 64];
  align_pos = (align_pos + 1) % 64;

  if (init) {
    init = 0;
    active = 0;
    fade = on ? kTransformerFadeLen : 0;
  }

  bool runs = false;
  if (on) {
    runs = true;
    if (!active) restart();
    // The blend waits until the fresh resampler has been fed for twice its latency.
    if (fade < kTransformerFadeLen && run_count >= 2 * d) ++fade;
  } else {
    // Tested before the decrement, so the last fading sample still runs the model, at weight 0,
    // and the next one is plain bypass.
    runs = fade != 0;
    if (runs && !active) restart();
    active = runs ? 1 : 0;
    if (fade != 0) --fade;
  }
  if (!runs) return delayed;
  return run_model(x, delayed);
}

float TransformerStage::run_model(float x, float delayed) {
  const float s = static_cast<float>(fade) / static_cast<float>(kTransformerFadeLen);
  std::array<float, 4> buf{};
  // A non-finite sample would linger in the resampler and model state, so a zero goes in instead.
  const std::uint32_t count = resampler.push(std::isfinite(x) ? x : 0.0f, buf);

  if (drive != drive_target) {
    drive = std::fabs(drive - drive_target) < 1e-6 ? drive_target : drive - (drive - drive_target) * drive_coef;
  }
  // Same gain in and out: near-linear levels come out unchanged, a higher drive only moves
  // the core towards saturation.
  const double g = drive * volts;
  for (std::uint32_t i = 0; i < count; ++i) {
    buf[i] = static_cast<float>(trafo::transformer_step(state, static_cast<double>(buf[i]) * g).v_out / g);
  }
  if (run_count < UINT32_MAX) ++run_count;
  const float wet = resampler.pull(buf);

  // A fade of 64 gives s = 0.25 and w = 0.15625. At full weight the dry sample is not used at all.
  const float w = (3.0f - 2.0f * s) * s * s;
  return w >= 1.0f ? wet : w * (wet - delayed) + delayed;
}

}  // namespace common
