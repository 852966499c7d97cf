// The closed-form section of the fast composite engine, stepped once per frame: an input
// element of two diodes with series resistance, a trapezoidal low-pass, a capacitor node charged
// through an anti-parallel diode pair (safeguarded Newton), an inverting summing stage with a
// clamp, an output diode and a first-order output filter.
//
// Its parameters come from the board's circuit (build_closed_form_section), in this order:
// diode_a..diode_e → input_pos, input_neg, clip_pos, clip_neg, out_diode; then voff_5 → v_bias,
// r_4_5 → r_a, r_4_0 → r_b, r_2_6_0 → r_c, tau_4_5 → tau, c_10 → c_clip, g_10 → g_leak,
// voff_13 → offset_v, voff_14 → v_ref, (r_13_15, r_16_15) → r_sum, r_15_14 → r_fb,
// bias_16 → v_aux, vmax_14 → v_limit, r_22_0 → k_out, (tau_23_22, c_23_22) → q_out.
//
// A board without a capacitor 4–5 or 23–22 gives no time constant (tau or q_out of -0.0), with
// which the section turns NaN at its first step; the builders reject it: "rt_fast: medzi uzlami
// {p} a {q} nie je kondenzátor" (node numbers).
#pragma once

#include <array>

#include "base/src/result.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/model_options.h"
#include "solver/src/rt_fast/closed_form_section.h"
#include "solver/src/rt_fast/diode_rs_table.h"

namespace solver {

struct FastSection {
  DiodeRsTable input_pos;  // input element, inputs >= 0
  DiodeRsTable input_neg;  // input element, inputs < 0
  DiodeRsTable clip_pos;
  DiodeRsTable clip_neg;
  DiodeRsTable out_diode;
  double v_bias = 0.0;  // V
  double r_a = 0.0;     // Ω
  double r_b = 0.0;
  double r_c = 0.0;
  double tau = 0.0;     // low-pass time constant, s
  double c_clip = 0.0;  // F
  double g_leak = 0.0;  // S
  double offset_v = 0.0;
  double v_ref = 0.0;
  std::array<double, 2> r_sum{};  // summing-stage input resistances
  double r_fb = 0.0;
  double v_aux = 0.0;
  double v_limit = 0.0;  // clamp of the summing stage, >= 0
  double k_out = 0.0;
  std::array<double, 2> q_out{};  // output filter: time constant, capacitance
  double dt = 0.0;                // engine step × decimation
  double lp = 0.0;
  double lp_in = 0.0;
  double w = 0.0;  // input-element voltage plus low-pass output
  double r = 0.0;  // clipping-node voltage
  double i_clip = 0.0;
  double out_lp = 0.0;
  double out_src = 0.0;
  double r_off = 0.0;
  double z = 0.0;  // clamped summing-stage output
  double c_term = 0.0;
  double out = 0.0;  // out_lp + c_term
  double last_change = 0.0;
  double v_in0 = 0.0;  // the input init() rests at

  // Parameters from the circuit (the section's parts as the options leave them), the step,
  // state 0, v_in0 = v_in, then init(). Errors: build_closed_form_section's, and the missing
  // capacitor.
  static base::Result<FastSection> build(const Circuit& circuit, const ModelOptions& options, double dt, double v_in);

  // Replaces the parameters (state and step kept) from the circuit's section; the clip
  // current is recomputed at the present r and w. Nothing changes on error.
  base::Status set_parameters(const Circuit& circuit, const ModelOptions& options);

  // The chain at rest for v_in0; last_change 0.
  void init();
  // One frame with the input-node voltage v.
  void step(double v);
  // The clipping node moved by dv: its current at the present w, r_off, and the summing stage
  // and output diode after it (the output filter left alone); last_change +∞.
  void kick_r(double dv);
};

}  // namespace solver
