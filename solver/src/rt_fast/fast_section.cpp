#include "solver/src/rt_fast/fast_section.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "solver/generated/fast_stored.h"
#include "solver/src/rt_fast/circuit_lookups.h"

namespace solver {
namespace {

// "rt_fast: medzi uzlami {p} a {q} nie je kondenzátor" for the section's nodes a and b (1-based).
base::Status missing_capacitor(const Circuit& circuit, std::size_t a, std::size_t b) {
  const auto& names = skryte::FAST_SECTION_NODES();
  const CircuitView view{{}, {}, circuit.nodes};
  auto p = rt_fast_node(view, names[a - 1]);
  PELM_TRY(p);
  auto q = rt_fast_node(view, names[b - 1]);
  PELM_TRY(q);
  return base::err("rt_fast: medzi uzlami " + std::to_string(*p) + " a " + std::to_string(*q) + " nie je kondenzátor");
}

bool positive(double v) { return v > 0.0 && std::isfinite(v); }

// The section's parameters in field order; the state is left alone.
base::Status take_parameters(FastSection& s, const Circuit& circuit, const ClosedFormSection& p) {
  if (!positive(p.tau_4_5)) return missing_capacitor(circuit, 4, 5);
  if (!positive(p.tau_23_22) || !positive(p.c_23_22)) return missing_capacitor(circuit, 23, 22);
  s.input_pos = p.diode_a;
  s.input_neg = p.diode_b;
  s.clip_pos = p.diode_c;
  s.clip_neg = p.diode_d;
  s.out_diode = p.diode_e;
  s.v_bias = p.voff_5;
  s.r_a = p.r_4_5;
  s.r_b = p.r_4_0;
  s.r_c = p.r_2_6_0;
  s.tau = p.tau_4_5;
  s.c_clip = p.c_10;
  s.g_leak = p.g_10;
  s.offset_v = p.voff_13;
  s.v_ref = p.voff_14;
  s.r_sum = {p.r_13_15, p.r_16_15};
  s.r_fb = p.r_15_14;
  s.v_aux = p.bias_16;
  s.v_limit = p.vmax_14;
  s.k_out = p.r_22_0;
  s.q_out = {p.tau_23_22, p.c_23_22};
  return {};
}

// Input element: (c, d) at the input voltage v.
std::pair<double, double> input_element(const FastSection& s, double v) {
  if (v >= 0.0) {
    const double e = diode_rs_table_eval(s.input_pos, v - s.v_bias).current;
    return {s.v_bias, (s.v_bias / s.r_b - e) * s.r_a};
  }
  const double e = diode_rs_table_eval(s.input_neg, -v).current;
  const double c = s.v_bias - e * s.r_c;
  return {c, s.r_a * c / s.r_b};
}

// Current into the clipping node at x (the pair against w, the leak) and the pair's summed
// conductance.
std::pair<double, double> clip_current(const FastSection& s, double x) {
  const DiodeRsCurrent neg = diode_rs_table_eval(s.clip_neg, -(x - s.w));
  const DiodeRsCurrent pos = diode_rs_table_eval(s.clip_pos, x - s.w);
  return {neg.current - pos.current - s.g_leak * x, neg.conductance + pos.conductance};
}

// Summing stage and output diode from r_off.
void summing_stage(FastSection& s) {
  const double z = s.v_ref - ((s.r_off - s.v_ref) / s.r_sum[0] + (s.v_aux - s.v_ref) / s.r_sum[1]) * s.r_fb;
  s.z = std::clamp(z, -s.v_limit, s.v_limit);
  s.c_term = -diode_rs_table_eval(s.out_diode, -s.z).current * s.k_out;
}

// One evaluation of a safeguarded Newton: the function, its slope, and whether the root lies
// above x (x becomes the lower bound, else the upper one).
struct NewtonPoint {
  double f = 0.0;
  double slope = 0.0;
  bool root_above = false;
};

// Newton from x inside [lo, hi]: a candidate outside the bounds is replaced by their midpoint;
// ends when a move is below tol or after `passes` evaluations.
template <class Eval>
double bracketed_newton(double x, double lo, double hi, int passes, double tol, Eval eval) {
  for (int pass = 0; pass < passes; ++pass) {
    const NewtonPoint p = eval(x);
    if (p.root_above) {
      lo = x;
    } else {
      hi = x;
    }
    const double candidate = x - p.f / p.slope;
    const double next = candidate > lo && candidate < hi ? candidate : 0.5 * (lo + hi);
    const double change = std::abs(next - x);
    x = next;
    if (change < tol) break;
  }
  return x;
}

void settle_clip(FastSection& s, double x) {
  s.r = x;
  s.i_clip = clip_current(s, x).first;
  s.r_off = x + s.offset_v;
}

}  // namespace

base::Result<FastSection> FastSection::build(const Circuit& circuit, const ModelOptions& options, double dt,
                                             double v_in) {
  auto p = build_closed_form_section(circuit, options);
  PELM_TRY(p);
  FastSection s;
  auto taken = take_parameters(s, circuit, *p);
  PELM_TRY(taken);
  s.dt = dt;
  s.v_in0 = v_in;
  s.init();
  return s;
}

base::Status FastSection::set_parameters(const Circuit& circuit, const ModelOptions& options) {
  auto p = build_closed_form_section(circuit, options);
  PELM_TRY(p);
  FastSection next = *this;
  auto taken = take_parameters(next, circuit, *p);
  PELM_TRY(taken);
  next.i_clip = clip_current(next, next.r).first;
  *this = next;
  return {};
}

void FastSection::init() {
  const auto [c, d] = input_element(*this, v_in0);
  lp = d;
  lp_in = d;
  w = d + c;
  const double x = bracketed_newton(0.0, std::min(w, 0.0) - 2.0, std::max(w, 0.0) + 2.0, 80, 1e-12, [&](double at) {
    const auto [i, g] = clip_current(*this, at);
    return NewtonPoint{i, -g - g_leak, i > 0.0};
  });
  settle_clip(*this, x);
  summing_stage(*this);
  const double e0 = 1.0 / q_out[0];
  const double e1 = 1e-9 / q_out[1];
  out_lp = -e1 * c_term / (e0 + 2.0 * e1);
  out_src = c_term;
  out = out_lp + c_term;
  last_change = 0.0;
}

void FastSection::step(double v) {
  const double r0 = r;
  const double out0 = out;
  const double z0 = z;

  const auto [c, d] = input_element(*this, v);
  const double alpha = dt / (2.0 * tau);
  lp = ((lp_in + d) * alpha + (1.0 - alpha) * lp) / (alpha + 1.0);
  lp_in = d;
  w = lp + c;

  const double cdt = c_clip / dt;
  const double x = bracketed_newton(r0, std::min({r0, w, 0.0}) - 2.0, std::max({r0, w, 0.0}) + 2.0, 40, 1e-9,
                                    [&](double at) {
                                      const auto [i, g] = clip_current(*this, at);
                                      const double residual = (at - r0) * cdt - (i + i_clip) / 2.0;
                                      return NewtonPoint{residual, cdt + (g + g_leak) / 2.0, residual <= 0.0};
                                    });
  settle_clip(*this, x);
  summing_stage(*this);

  const double e0 = 1.0 / q_out[0];
  const double e1 = 1e-9 / q_out[1];
  const double beta = dt * (e0 + e1) / 2.0;
  out_lp = ((1.0 - beta) * out_lp - (out_src + c_term) * e1 * dt / 2.0) / (1.0 + beta);
  out_src = c_term;
  out = out_lp + c_term;
  last_change = std::max({std::abs(r - r0), std::abs(out - out0), std::abs(z - z0)});
}

void FastSection::kick_r(double dv) {
  settle_clip(*this, r + dv);
  summing_stage(*this);
  last_change = std::numeric_limits<double>::infinity();
}

}  // namespace solver
