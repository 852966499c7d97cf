// The audio-thread side of a board's corrector-model changes: when to ask for a model, which
// answers to take, installing with the circuit state carried across, parking a model that
// arrives during a crossfade, the 15 ms linear crossfade itself, and retiring displaced models.
//
// States: steady (no outgoing, nothing parked) → fading (outgoing, outgoing_left > 0) →
// faded (outgoing, outgoing_left = 0; retired at the next block start). A model arriving while
// fading is parked and installed at the first block start after the crossfade.
// pending_settings marks a request in flight (at most one in real-time rendering);
// failed_settings remembers the last settings without a usable model.
//
// Nothing here waits. Displaced models go to `retired` (8 places, reserved up front) or back to
// the caller; a model is freed here only when `retired` is full or in offline rendering.
// The fields are read by the engines and tests; only the methods below write them.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/src/result.h"
#include "pelm-v91/src/lib/band_settings.h"
#include "solver/src/modal/modal_filter.h"

namespace pelm {

inline constexpr std::size_t kRetiredCapacity = 8;
inline constexpr double kModelFadeSeconds = 0.015;

// floor(0.015 × rate) internal samples, 0 for a negative or NaN rate.
std::uint64_t model_fade_len_for(double internal_rate);

struct ModelExchange {
  solver::ModalFilter corrector;
  std::vector<solver::ModalFilter> retired;  // capacity kRetiredCapacity, never grows
  std::vector<double> state_buf;             // corrector state dimension
  std::vector<double> state_work;
  std::optional<solver::ModalFilter> outgoing;
  std::uint64_t outgoing_left = 0;
  std::optional<std::pair<BandSettings, solver::ModalFilter>> parked;
  BandSettings current_settings;
  std::optional<BandSettings> pending_settings;
  std::optional<BandSettings> failed_settings;
  double internal_rate = 0.0;
  std::uint64_t model_fade_len = 0;
  bool offline = true;

  ModelExchange(solver::ModalFilter model, const BandSettings& settings, double rate);

  // A request for `s`, or nothing (already current, pending, parked or failed; another request
  // in flight; offline). Offline, `build(request)` → base::Result<ModalFilter> runs at once and
  // the model is installed (or the settings remembered as failed).
  template <class Build>
  std::optional<ModelRequest> request_model(const BandSettings& s, Build&& build);

  // The displaced model, if any (also `m` itself when its state dimension does not fit).
  std::optional<solver::ModalFilter> install_model(const BandSettings& s, solver::ModalFilter m);
  void begin_block();
  std::optional<solver::ModalFilter> take_retired();
  bool pending_matches(const ModelRequest& r) const;
  void model_failed(const BandSettings& s);
  // A request that never reached the worker: the pending mark is dropped so that the settings
  // are asked for again.
  void request_lost(const ModelRequest& r);
  // The answer to the request in flight will never be taken (the channel is being drained).
  void forget_pending() { pending_settings.reset(); }
  // Offline rendering builds and installs at once and frees displaced models on the spot.
  void set_offline(bool on) { offline = on; }
  // Offline rendering: the retired models are freed here.
  void drop_retired() { retired.clear(); }

  // One internal sample through the corrector and, while present, the outgoing model, mixed
  // linearly from old (weight outgoing_left / model_fade_len) to new.
  double step(double c) {
    double y = corrector.step(c);
    if (outgoing.has_value()) {
      const double y_old = outgoing->step(c);
      const double w = model_fade_len > 0 ? static_cast<double>(outgoing_left) / static_cast<double>(model_fade_len)
                                          : 0.0;
      y = y * (1.0 - w) + y_old * w;
      if (outgoing_left > 0) --outgoing_left;
    }
    return y;
  }

  // Models back to rest; a running crossfade ends (its model is retired at the next block).
  void reset();

 private:
  bool request_blocked(const BandSettings& s) const;
  void retire(solver::ModalFilter m);
};

template <class Build>
std::optional<ModelRequest> ModelExchange::request_model(const BandSettings& s, Build&& build) {
  if (request_blocked(s)) return std::nullopt;
  const ModelRequest request{internal_rate, s};
  if (!offline) {
    if (pending_settings.has_value()) return std::nullopt;
    pending_settings = s;
    return request;
  }
  base::Result<solver::ModalFilter> m = build(request);
  if (!m.ok()) {
    failed_settings = s;
    return std::nullopt;
  }
  pending_settings = s;
  (void)install_model(s, std::move(m).take());  // freed here: offline
  return std::nullopt;
}

}  // namespace pelm
