/*
 * Builds the pair of boards for one host rate and runs them sample by sample over a host block.
 * Controls reach the boards at three paces: transformer drive once per block, LEVEL once per
 * level_period samples, and the POWER ramp at every sample. Both ramps start as NaN after create
 * and reset, so the next processed sample jumps to the target instead of gliding from an old
 * position. Non-finite state and clip flags are dealt with once, after the sample loop.
 */
#include "pelm-v91/src/lib/stereo_engine.h"

#include <algorithm>
#include <cmath>

#include "pelm-common/src/xfmr/transformer_stage.h"

namespace pelm {

// Keeps the interval between LEVEL updates alike at the common rates: 32 / 48000, 64 / 96000 and
// 128 / 192000 are all about 0.67 ms.
std::uint64_t level_period_for(double host_rate) {
  if (host_rate < 75000.0) return 32;
  if (host_rate < 150000.0) return 64;
  return 128;
}

base::Result<StereoEngine> StereoEngine::create(double host_rate, std::uint8_t choice, const EngineControls& params) {
  const std::size_t right_src = params.stereo() ? 1 : 0;
  base::Result<BoardEngine> left = BoardEngine::create(host_rate, choice, params.band_settings(0), params.level(0));
  PELM_TRY(left);
  base::Result<BoardEngine> right = BoardEngine::create(host_rate, choice, params.band_settings(right_src),
                                                        params.level(right_src));
  PELM_TRY(right);
  StereoEngine e;
  e.boards.reserve(2);
  e.boards.push_back(std::move(left).take());
  e.boards.push_back(std::move(right).take());
  e.host_rate = host_rate;
  e.level_phase = 0;
  e.level_period = level_period_for(host_rate);
  e.link_ramp = NAN;
  // The whole way from 0 to 1 takes 0.05 x host_rate steps: 2400 samples at 48 kHz.
  e.link_step = 1.0 / (0.05 * host_rate);
  e.power_ramp = NAN;
  e.power_step = static_cast<float>(1.0 / (0.01 * host_rate));
  e.factor = choice;
  return e;
}

std::unique_ptr<StereoEngine> make_engine(double host_rate, std::uint8_t choice, const EngineControls& params,
                                          bool offline) {
  base::Result<StereoEngine> e = StereoEngine::create(host_rate, choice, params);
  if (!e.ok()) return nullptr;
  auto p = std::make_unique<StereoEngine>(std::move(e).take());
  p->set_offline(offline);
  return p;
}

void StereoEngine::reset() {
  for (BoardEngine& b : boards) b.reset();
  level_phase = 0;
  power_ramp = NAN;
  link_ramp = NAN;
}

BandSettings StereoEngine::settings_for(std::size_t k, const EngineControls& params) const {
  return params.band_settings(k == 1 && params.stereo() ? 1 : 0);
}

void StereoEngine::model_failed(const ModelRequest& r) {
  for (BoardEngine& b : boards) {
    // update_bands posts equal requests of both boards once, so one failed answer may have to
    // clear the pending mark of both.
    if (b.pending_matches(r)) b.model_failed(r.settings);
  }
}

void StereoEngine::set_offline(bool offline) {
  for (BoardEngine& b : boards) b.models.set_offline(offline);
}

void StereoEngine::forget_pending_models() {
  for (BoardEngine& b : boards) b.models.forget_pending();
}

namespace {

// Subnormals become zeros of their sign, as the processor's flush-to-zero makes every computed
// sample; other samples keep every bit.
void flush_subnormals(std::span<float> samples) {
  for (float& x : samples) {
    if (std::fpclassify(x) == FP_SUBNORMAL) x = std::copysign(0.0f, x);
  }
}

}  // namespace

void StereoEngine::process(EngineControls& params, std::span<const std::span<float>> channels,
                           const ClipIndicators& clips, bool leading) {
  const std::size_t n = channels.size();
  if (n == 0) return;
  if (boards[0].below_32k) {
    // Passed through: no subnormal leaves the plug-in at any rate.
    for (const std::span<float>& c : channels) flush_subnormals(c);
    return;
  }
  std::size_t len = channels[0].size();
  // The shortest channel bounds the sample loop, which indexes the channels with the same s.
  for (const std::span<float>& c : channels) len = std::min(len, c.size());
  const std::size_t count = std::min<std::size_t>(n, 2);

  const double drive = common::xsat_drive(params.xsat());
  for (BoardEngine& b : boards) b.transformer.drive_target = drive;
  boards[0].begin_block();
  boards[1].begin_block();
  if (boards[0].models.offline || boards[1].models.offline) {
    // This send posts nothing but reports success, so update_bands does not call request_lost for
    // the boards.
    update_bands(params, n, [](const ModelRequest&) { return true; });
    for (BoardEngine& b : boards) b.models.drop_retired();
  }

  const bool power = params.power();
  const bool xfmr = params.xfmr();
  const double link_target = params.stereo() ? 1.0 : 0.0;
  const float power_target = power ? 1.0f : 0.0f;
  for (std::size_t s = 0; s < len; ++s) {
    const double gl = leading ? params.level_next(0) : params.level_current(0);
    const double gr = leading ? params.level_next(1) : params.level_current(1);
    // Must come before the LEVEL update, which would otherwise multiply by a NaN ramp on the first
    // sample.
    link_ramp = glide(link_ramp, link_target, link_step);
    if (level_phase == 0) {
      boards[0].set_level(gl);
      // Blends from the left value to the right one: gl = 0.2, gr = 0.8 and link_ramp = 0.5 give
      // 0.5; at link_ramp = 0 the result is gl.
      if (n >= 2) boards[1].set_level(gl + (gr - gl) * link_ramp);
    }
    level_phase = (level_phase + 1) % level_period;
    power_ramp = glide(power_ramp, power_target, power_step);
    for (std::size_t k = 0; k < count; ++k) {
      float& x = channels[k][s];
      x = boards[k].process_sample(x, xfmr, power_ramp);
    }
  }

  const bool report = leading && power;
  for (std::size_t k = 0; k < count; ++k) {
    BoardEngine& b = boards[k];
    // Without the reset, non-finite state would carry over into the next block.
    if (b.nonfinite || !b.front.is_finite() || !b.back.is_finite()) b.reset();
    if (report && b.clipped) clips.set_clipped(k);
    // Cleared even when not reported, so a clip from a block with POWER off does not light up
    // later.
    b.clipped = false;
  }
}

}  // namespace pelm
