// Audio transformer with a hysteretic core, stepped one sample at a time in f64.
//
// Circuit: a source u with series resistance R = rp + source_r drives the primary node, on
// which sit in parallel the magnetising branch (v = n1·ae·dB/dt, i = (le·H + lg·B/mu0)/n1),
// the core-loss resistance rc, and the leakage inductance llk in series with rsec leading to
// the output node (cs parallel rl). The core follows a Langevin anhysteretic curve with an
// irreversible part lagging it (pinning k) and a reversible fraction c. Reactive elements use
// the trapezoidal rule; each sample is solved for H by a bracketed Newton iteration.
#pragma once

#include <cstdint>

#include "trafo/src/transformer_params.h"

namespace trafo {

inline constexpr double kMu0 = 1.2566370614359173e-6;  // 4·pi·1e-7
inline constexpr std::uint32_t kMaxNewtonPasses = 80;

struct TransformerState {
  TransformerParams params;
  double dt = 0.0;               // sample period, s
  double source_r = 0.0;         // source resistance added to rp, ohm
  double h = 0.0;                // field strength of the last sample, A/m
  double b = 0.0;                // flux density of the last sample, T
  double m_irr = 0.0;            // irreversible magnetisation, A/m
  double v_mag = 0.0;            // voltage across the magnetising branch, V
  double i_sec = 0.0;            // current through the leakage inductance, A
  double v_out = 0.0;            // output voltage, V
  double i_in = 0.0;             // current drawn from the source, A
  double dh = 0.0;               // change of H in the last sample (predictor)
  std::uint64_t failures = 0;    // samples whose iteration hit its limit
  std::uint64_t iterations = 0;  // Newton passes, summed over all samples
};

// A fresh (demagnetised, discharged) state.
TransformerState transformer_state(const TransformerParams& params, double dt, double source_r);

// What one sample's equation needs besides the trial H; fixed for the whole sample.
struct StepConstants {
  double u = 0.0;      // source voltage
  double gamma = 0.0;  // alpha / (1 + sigma), alpha = T/(2 cs), sigma = alpha/rl
  double lw = 0.0;     // lambda / W, lambda = T/(2 llk), W = (rsec + gamma)·lambda + 1
  double y_h = 0.0;    // output history
  double q0 = 0.0;     // leakage current not depending on the new magnetising voltage
  double y = 0.0;      // primary-node admittance besides the magnetising branch
  double r = 0.0;      // series resistance rp + source_r
  double kb = 0.0;     // 2·n1·ae / T
  double g = 0.0;      // lg / mu0
};

StepConstants step_constants(const TransformerState& s, double u);

struct Residual {
  double f = 0.0;      // node equation at the trial H
  double df = 0.0;     // its derivative by H
  double b = 0.0;      // flux density at the trial H
  double m_irr = 0.0;  // irreversible magnetisation at the trial H
};

Residual transformer_residual(const TransformerState& s, double h, const StepConstants& k);

struct StepOutput {
  double v_out = 0.0;
  double i_in = 0.0;
};

// Advances the state by one sample with source voltage u.
StepOutput transformer_step(TransformerState& s, double u);

}  // namespace trafo
