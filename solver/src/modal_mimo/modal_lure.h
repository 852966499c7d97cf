// A Lur'e model: the ModalModel of a probed linear network with K static nonlinear channels
// in feedback. Channel w reads a signal e_w (the difference of two probe outputs), passes it
// through a soft-saturating curve and drives the result back into the network as input c + w.
//
// The curve of a channel is g(e) = gain·(e − depth·scale·tanh(e/scale)); the probe already
// holds its tangent at the rest signal e0, so the channel feeds back only the deviation
//   f(e) = g(e) − g0 − g1·(e − e0),  g0 = g(e0),  g1 = g'(e0) = gain·(1 − (1 − tanh²(e0/scale))·depth).
// Per sample the channel values fb solve fb = f(e_open + D_fb·fb) by at most ten Newton
// iterations from the linear prediction 2·fb − fb_prev; e_open is the channel signal with the
// channel inputs at 0 and D_fb the direct part of the probe from channel inputs to signals.
//
// The probe has m = c + K inputs (the c external ones first) and p = p_ext + 2K outputs: the
// external ones, then per channel the two outputs whose difference is its signal.
//
// process, reset, export_state and import_state allocate nothing; lists handed in must have
// the lengths given (fatal otherwise).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/src/result.h"
#include "solver/src/modal_mimo/modal_model.h"
#include "solver/src/modal_mimo/state_space_mimo.h"

namespace solver {

// The curve of one channel, as the caller gives it.
struct LureParams {
  double gain = 0.0;   // S
  double scale = 0.0;  // saturation scale, V
  double depth = 0.0;  // saturation depth, 0..1
};

struct LureChannel {
  double gain = 0.0;
  double scale = 0.0;
  double depth = 0.0;
  double e0 = 0.0;  // channel signal at rest
  double g0 = 0.0;  // curve value at e0
  double g1 = 0.0;  // curve slope at e0
};

struct ModalLure {
  ModalModel model;                   // outputs: the p_ext external ones, then one signal per channel
  std::vector<LureChannel> channels;  // K
  std::vector<double> d_fb;           // K × K: channel inputs to channel signals
  std::vector<double> u;              // c + K: the full input vector
  std::vector<double> y;              // p_ext + K
  std::vector<double> fb;             // K channel inputs, 0 at rest
  std::vector<double> fb_prev;        // their values one sample earlier
  std::vector<double> e_open;         // K channel signals with the channel inputs at 0
  std::vector<double> jac;            // K × K Newton matrix
  std::vector<double> delta;          // K: right-hand side, then step
  std::size_t n_inputs = 0;           // c
  std::size_t n_outputs = 0;          // p_ext, also the index of the first channel signal
  std::size_t n_channels = 0;         // K
  std::uint64_t max_iterations = 0;   // most Newton iterations of any sample so far
  std::uint64_t total_iterations = 0;

  // K = params.size(). Errors: "ModalLure: rozmer sondy nesedí" when the probe has not
  // c + K inputs or fewer than 2K outputs, then those of build_modal_model. A probe whose lists
  // do not match its n, m and p is fatal.
  static base::Result<ModalLure> create(const StateSpaceMimo& probe, std::size_t c, std::span<const LureParams> params);

  // One sample: inputs exactly c values, outputs exactly p_ext values.
  void process(std::span<const double> inputs, std::span<double> outputs);
  // Mode states, fb and fb_prev 0; the counters stay.
  void reset();
  void export_state(std::span<double> x_out, std::span<double> scratch) const { model.export_state(x_out, scratch); }
  // The model's import, then fb and fb_prev 0.
  void import_state(std::span<const double> x_in, std::span<double> scratch);

 private:
  bool solve_step();  // jac·Δ = delta in place; false at a zero or non-finite pivot
};

}  // namespace solver
