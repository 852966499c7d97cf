/*
 * Swaps corrector models while audio runs, using the optional outgoing and parked models and the
 * outgoing_left count as its state. An installed model takes over the circuit state and becomes
 * the corrector at once, while the old one fades out as outgoing. begin_block retires a finished
 * fade and then starts a parked model, so it has to be called regularly for either to move on.
 */
#include "pelm-v91/src/lib/model_exchange.h"

#include <cmath>

namespace pelm {

// At 96 kHz this gives 0.015 × 96000 = 1440 samples; step() then weighs the old model 1440/1440 on
// the first sample and 1/1440 on the last.
std::uint64_t model_fade_len_for(double internal_rate) {
  const double v = kModelFadeSeconds * internal_rate;
  if (!(v > 0.0)) return 0;
  return static_cast<std::uint64_t>(v);
}

ModelExchange::ModelExchange(solver::ModalFilter model, const BandSettings& settings, double rate)
    : corrector(std::move(model)),
      state_buf(corrector.n, 0.0),
      state_work(corrector.n, 0.0),
      current_settings(settings),
      internal_rate(rate),
      model_fade_len(model_fade_len_for(rate)) {
  retired.reserve(kRetiredCapacity);
}

// Failed settings stay blocked until another model is installed, which clears the mark, or until a
// different failure replaces it.
bool ModelExchange::request_blocked(const BandSettings& s) const {
  return s == current_settings || (pending_settings.has_value() && s == *pending_settings) ||
         (parked.has_value() && s == parked->first) || (failed_settings.has_value() && s == *failed_settings);
}

void ModelExchange::retire(solver::ModalFilter m) {
  if (retired.size() < kRetiredCapacity) retired.push_back(std::move(m));
  // Otherwise m is freed on leaving this call.
}

std::optional<solver::ModalFilter> ModelExchange::install_model(const BandSettings& s, solver::ModalFilter m) {
  if (pending_settings.has_value() && *pending_settings == s) pending_settings.reset();
  // State is carried over as a vector of corrector.n values, so a model of another dimension
  // cannot continue from it. The present corrector keeps running.
  if (m.n != corrector.n) {
    failed_settings = s;
    return m;
  }
  // Only the newest arrival stays parked; an earlier one goes back to the caller without ever
  // having been heard.
  if (outgoing.has_value() && outgoing_left > 0) {
    std::optional<solver::ModalFilter> dropped;
    if (parked.has_value()) dropped = std::move(parked->second);
    parked.emplace(s, std::move(m));
    return dropped;
  }
  // Reached when the fade has ended but no block start has followed yet: the parked model is older
  // than m and is superseded.
  if (parked.has_value()) {
    solver::ModalFilter p = std::move(parked->second);
    parked.reset();
    retire(std::move(p));
  }
  failed_settings.reset();
  // The new model continues from the circuit state of the old one.
  corrector.export_state(state_buf, state_work);
  m.import_state(state_buf);
  std::optional<solver::ModalFilter> displaced;
  if (outgoing.has_value()) displaced = std::move(*outgoing);  // finished: its count is 0
  outgoing = std::move(corrector);
  corrector = std::move(m);
  current_settings = s;
  outgoing_left = model_fade_len;
  return displaced;
}

void ModelExchange::begin_block() {
  if (outgoing.has_value() && outgoing_left == 0) {
    solver::ModalFilter o = std::move(*outgoing);
    outgoing.reset();
    retire(std::move(o));
  }
  if (outgoing.has_value()) return;
  if (parked.has_value()) {
    // Emptying parked before the call matters, since install_model would otherwise treat the
    // moved-from model as superseded and retire it.
    auto [s, m] = std::move(*parked);
    parked.reset();
    std::optional<solver::ModalFilter> displaced = install_model(s, std::move(m));
    if (displaced.has_value()) retire(std::move(*displaced));
  }
}

std::optional<solver::ModalFilter> ModelExchange::take_retired() {
  // Collects a fade that has just ended, so its model can be handed out in this same call; a
  // parked model may be installed as a side effect.
  begin_block();
  if (retired.empty()) return std::nullopt;
  solver::ModalFilter m = std::move(retired.back());
  retired.pop_back();
  return m;
}

bool ModelExchange::pending_matches(const ModelRequest& r) const {
  return pending_settings.has_value() && *pending_settings == r.settings && r.sample_rate == internal_rate;
}

void ModelExchange::model_failed(const BandSettings& s) {
  // A late failure for settings no longer pending is ignored and does not block them.
  if (pending_settings.has_value() && *pending_settings == s) {
    pending_settings.reset();
    failed_settings = s;
  }
}

void ModelExchange::request_lost(const ModelRequest& r) {
  if (pending_matches(r)) pending_settings.reset();
}

void ModelExchange::reset() {
  corrector.reset();
  if (outgoing.has_value()) {
    outgoing->reset();
    outgoing_left = 0;
  }
}

}  // namespace pelm
