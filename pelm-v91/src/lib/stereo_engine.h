// Both boards for one host rate and oversampling choice, with the ramps acting on both:
// the right board's LEVEL gliding between the left value (LINK) and its own (STEREO) over
// 50 ms, and POWER crossfading processed and dry signal over 10 ms. LEVEL is re-applied to
// the back networks every level_period host samples.
//
// Per block (audio thread, in this order): model_failed / model_ready for the worker's
// answers, update_bands, retire_models, process. Below a host rate of 32 kHz process passes
// the audio through (subnormal samples flushed to zero, all others bit for bit) and the
// latency is 0.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/src/result.h"
#include "pelm-v91/src/lib/band_settings.h"
#include "pelm-v91/src/lib/board_engine.h"
#include "pelm-v91/src/lib/clip_indicators.h"
#include "pelm-v91/src/lib/engine_controls.h"
#include "solver/src/modal/modal_filter.h"

namespace pelm {

// One glide step: NaN jumps to the target; otherwise `step` toward it, stopping there.
template <class T>
T glide(T ramp, T target, T step) {
  if (std::isnan(ramp)) return target;
  if (ramp < target) return std::min(ramp + step, target);
  if (ramp > target) return std::max(ramp - step, target);
  return ramp;
}

// Host samples between LEVEL re-applies: 32 below 75 kHz, 64 below 150 kHz, else 128.
std::uint64_t level_period_for(double host_rate);

struct StereoEngine {
  std::vector<BoardEngine> boards;  // left, right
  double host_rate = 0.0;
  std::uint64_t level_phase = 0;
  std::uint64_t level_period = 32;
  double link_ramp = NAN;  // 0: right follows the left LEVEL; 1: independent
  double link_step = 0.0;
  float power_ramp = NAN;  // 0: dry input; 1: processed
  float power_step = 0.0f;
  std::uint8_t factor = 1;

  // The right board is built from the left board's controls in LINK.
  static base::Result<StereoEngine> create(double host_rate, std::uint8_t choice, const EngineControls& params);

  std::uint32_t latency() const { return boards[0].latency(); }
  void reset();

  // Settings of board k: its own in STEREO, the left board's for both in LINK.
  BandSettings settings_for(std::size_t k, const EngineControls& params) const;

  // Asks for a model for every board 0 .. min(n, 2) − 1 whose settings changed; send(request)
  // → bool posts a request (a request equal to the one already sent in this call is not sent
  // again). A request send() could not post leaves no pending mark behind.
  template <class Send>
  void update_bands(const EngineControls& params, std::size_t n, Send&& send);
  template <class Send>
  void retire_models(Send&& send);
  void model_failed(const ModelRequest& r);
  // Both boards: the rendering mode (see ModelExchange::set_offline), and forgetting the model
  // requests in flight when their answers are discarded.
  void set_offline(bool offline);
  void forget_pending_models();
  template <class Retire>
  void model_ready(const ModelRequest& r, solver::ModalFilter m, Retire&& retire);

  // One host block in place; channels beyond the second pass untouched. `leading` is false
  // for the outgoing engine of an engine crossfade (its LEVEL smoothers are read, not advanced,
  // and it reports no clip).
  void process(EngineControls& params, std::span<const std::span<float>> channels, const ClipIndicators& clips,
               bool leading);
};

// StereoEngine::create on the heap with both boards' offline flag set; nothing on failure.
std::unique_ptr<StereoEngine> make_engine(double host_rate, std::uint8_t choice, const EngineControls& params,
                                          bool offline);

template <class Send>
void StereoEngine::update_bands(const EngineControls& params, std::size_t n, Send&& send) {
  const std::size_t count = std::min<std::size_t>(n, 2);
  std::optional<ModelRequest> sent;
  bool sent_lost = false;
  for (std::size_t k = 0; k < count; ++k) {
    const std::optional<ModelRequest> r = boards[k].request_model(settings_for(k, params));
    if (!r.has_value()) continue;
    if (!(sent.has_value() && *sent == *r)) {
      sent = r;
      sent_lost = !send(*r);
    }
    if (sent_lost) boards[k].models.request_lost(*r);
  }
}

template <class Send>
void StereoEngine::retire_models(Send&& send) {
  for (BoardEngine& b : boards) {
    while (std::optional<solver::ModalFilter> m = b.take_retired()) send(std::move(*m));
  }
}

template <class Retire>
void StereoEngine::model_ready(const ModelRequest& r, solver::ModalFilter m, Retire&& retire) {
  const bool left = boards[0].pending_matches(r);
  const bool right = boards.size() > 1 && boards[1].pending_matches(r);
  if (left && right) {
    solver::ModalFilter copy = m;
    if (auto d = boards[0].install_model(r.settings, std::move(m))) retire(std::move(*d));
    if (auto d = boards[1].install_model(r.settings, std::move(copy))) retire(std::move(*d));
  } else if (left || right) {
    if (auto d = boards[left ? 0 : 1].install_model(r.settings, std::move(m))) retire(std::move(*d));
  } else {
    retire(std::move(m));
  }
}

}  // namespace pelm
