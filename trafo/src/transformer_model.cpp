#include "trafo/src/transformer_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace trafo {
namespace {

struct Langevin {
  double l = 0.0;   // L(x) = coth x − 1/x
  double dl = 0.0;  // L'(x)
};

// Closed forms: a series near 0 (coth x − 1/x loses every digit there), the asymptote far
// out, and tanh by exponentials in between (saturated to ±1 past |x| = 20, where e^{2|x|}
// already makes it exact in f64).
inline Langevin langevin(double x) {
  const double ax = std::fabs(x);
  if (ax < 0.001) return {x / 3.0 - x * x * x / 45.0, 1.0 / 3.0 - x * x / 15.0};
  const double sign = x < 0.0 ? -1.0 : 1.0;
  if (ax > 30.0) return {sign - 1.0 / x, 1.0 / (x * x)};
  double t = sign;
  if (ax < 20.0) {
    const double e = std::exp(2.0 * ax);
    t = sign * (e - 1.0) / (e + 1.0);
  }
  return {1.0 / t - 1.0 / x, 1.0 / (x * x) - 1.0 / (t * t) + 1.0};
}

}  // namespace

TransformerState transformer_state(const TransformerParams& params, double dt, double source_r) {
  TransformerState s;
  s.params = params;
  s.dt = dt;
  s.source_r = source_r;
  return s;
}

StepConstants step_constants(const TransformerState& s, double u) {
  const TransformerParams& p = s.params;
  const double t = s.dt;
  const double alpha = t / (2.0 * p.cs);
  const double sigma = alpha / p.rl;
  const double gamma = alpha / (1.0 + sigma);
  const double lambda = t / (2.0 * p.llk);
  const double w = (p.rsec + gamma) * lambda + 1.0;
  StepConstants k;
  k.u = u;
  k.gamma = gamma;
  k.lw = lambda / w;
  // Trapezoidal output node: v_out[n+1] = y_h + gamma·i_sec[n+1].
  k.y_h = ((1.0 - sigma) * s.v_out + alpha * s.i_sec) / (1.0 + sigma);
  k.q0 = ((s.v_mag - s.v_out - k.y_h) * lambda + (1.0 - p.rsec * lambda) * s.i_sec) / w;
  k.y = 1.0 / p.rc + lambda / w;
  k.r = p.rp + s.source_r;
  k.kb = 2.0 * p.n1 * p.ae / t;
  k.g = p.lg / kMu0;
  return k;
}

Residual transformer_residual(const TransformerState& s, double h, const StepConstants& k) {
  const TransformerParams& p = s.params;
  const Langevin lv = langevin(h / p.a);
  const double man = p.ms * lv.l;
  const double dman = p.ms * lv.dl / p.a;

  // Irreversible part: moves towards Man only while H moves in the direction that closes
  // the gap, with the implicit relaxation M_irr = (m_irr + r·Man)/(1 + r), r = |dH|/k.
  const double delta_h = h - s.h;
  const double dir = delta_h > 0.0 ? 1.0 : -1.0;
  double m_irr = s.m_irr;
  double dm_irr = 0.0;
  if (delta_h != 0.0 && dir * (man - s.m_irr) > 0.0) {
    const double r = std::fabs(delta_h) / p.k;
    m_irr = (s.m_irr + r * man) / (1.0 + r);
    dm_irr = ((man - s.m_irr) * dir / p.k + r * (1.0 + r) * dman) / ((1.0 + r) * (1.0 + r));
  }

  const double b = kMu0 * (h + (1.0 - p.c) * m_irr + p.c * man);
  const double db = kMu0 * (1.0 + (1.0 - p.c) * dm_irr + p.c * dman);
  // Trapezoidal rule on v = n1·ae·dB/dt.
  const double v = k.kb * (b - s.b) - s.v_mag;
  Residual out;
  out.f = k.u - v - k.r * (k.y * v + (p.le * h + k.g * b) / p.n1 + k.q0);
  out.df = -(1.0 + k.y * k.r) * k.kb * db - k.r * (p.le + k.g * db) / p.n1;
  out.b = b;
  out.m_irr = m_irr;
  return out;
}

StepOutput transformer_step(TransformerState& s, double u) {
  const TransformerParams& p = s.params;
  const StepConstants k = step_constants(s, u);
  const std::uint64_t iterations_before = s.iterations;
  constexpr double kInf = std::numeric_limits<double>::infinity();

  // f falls as H rises: f > 0 means the root lies above the trial point. Newton steps are
  // kept inside the bracket [lo, hi] and must at least halve; otherwise bisect, or march
  // outwards by twice the distance from the last H (at least k) while one side is open.
  double trial = s.h + s.dh;
  Residual res = transformer_residual(s, trial, k);
  double lo = -kInf;
  double hi = kInf;
  double last_step = kInf;
  double next = trial;
  for (std::uint32_t pass = 1;; ++pass) {
    s.iterations = iterations_before + pass;
    next = trial - res.f / res.df;
    if (!std::isnan(trial)) {
      if (res.f > 0.0) {
        lo = std::max(lo, trial);
      } else {
        hi = std::min(hi, trial);
      }
    }
    const bool inside = lo < next && next < hi;
    if (!(inside && std::fabs(last_step * res.df) >= std::fabs(2.0 * res.f))) {
      if (std::isfinite(lo) && std::isfinite(hi)) {
        next = (lo + hi) / 2.0;
      } else if (std::isfinite(lo)) {
        next = lo + 2.0 * std::max(std::fabs(lo - s.h), p.k);
      } else {
        next = hi - 2.0 * std::max(std::fabs(hi - s.h), p.k);
      }
    }
    res = transformer_residual(s, next, k);
    last_step = std::fabs(next - trial);
    if (last_step <= (std::fabs(next) + p.a) * 1e-11) break;
    if (pass + 1 > kMaxNewtonPasses) {
      ++s.failures;
      break;
    }
    trial = next;
  }

  const double v_new = k.kb * (res.b - s.b) - s.v_mag;
  s.dh = next - s.h;
  s.h = next;
  s.b = res.b;
  s.m_irr = res.m_irr;
  s.v_mag = v_new;
  s.i_sec = k.q0 + k.lw * v_new;
  s.i_in = v_new / p.rc + (p.le * next + k.g * res.b) / p.n1 + s.i_sec;
  s.v_out = k.y_h + k.gamma * s.i_sec;
  return {s.v_out, s.i_in};
}

}  // namespace trafo
