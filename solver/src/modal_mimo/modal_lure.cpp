/*
 * Turns a probed linear network into a modal model with nonlinear feedback channels and runs it
 * one sample at a time. create folds each channel's pair of probe outputs into one signal row, has
 * build_modal_model diagonalise the result and stores each curve's tangent at rest. process
 * evaluates the model with the channels silent, iterates on fb through solve_step, adds the
 * feedback's direct share to the outputs and advances the modes last. process and solve_step share
 * jac and delta, which are refilled for every iteration; between samples only the mode states, fb,
 * fb_prev and the counters matter.
 */
#include "solver/src/modal_mimo/modal_lure.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/src/fatal.h"

namespace solver {
namespace {

constexpr int kMaxIterations = 10;

// tanh as (E − 1)/(E + 1), E = e^(2x); exactly ±1 beyond |x| = 20.
double lure_tanh(double x) {
  // The cut-offs keep e^(2x) from overflowing, where inf/inf would give NaN. At 20 the quotient
  // differs from 1 by about 2/e^40, roughly 8.5e-18, which a double near 1 cannot hold, so the
  // curve has no jump there. A NaN fails both tests and comes out as NaN.
  if (x > 20.0) return 1.0;
  if (x < -20.0) return -1.0;
  const double e = std::exp(2.0 * x);
  return (e - 1.0) / (e + 1.0);
}

// Largest magnitude so far; a NaN is passed over.
void track_max(double& acc, double v) {
  const double a = std::fabs(v);
  if (a > acc) acc = a;
}

}  // namespace

base::Result<ModalLure> ModalLure::create(const StateSpaceMimo& probe, std::size_t c,
                                          std::span<const LureParams> params) {
  check_state_space_shape(probe, "ModalLure::create");
  const std::size_t k_ch = params.size();
  const std::size_t n = probe.n, m = probe.m, p = probe.p;
  // Must come before the subtraction below, which is unsigned and would wrap for p < 2K. With c =
  // 1, K = 2 and p = 5 the probe needs m = 3, and p_ext = 1, p_new = 3 follow.
  if (m != c + k_ch || p < 2 * k_ch) return base::err("ModalLure: rozmer sondy nesedí");
  const std::size_t p_ext = p - 2 * k_ch;
  const std::size_t p_new = p_ext + k_ch;

  // The model's state space: the external outputs as probed, one signal row per channel.
  StateSpaceMimo ss;
  ss.a = probe.a;
  ss.b = probe.b;
  ss.e = probe.e;
  ss.x0 = probe.x0;
  ss.n = n;
  ss.m = m;
  ss.p = p_new;
  ss.c.assign(p_new * n, 0.0);
  ss.d.assign(p_new * m, 0.0);
  ss.y0.assign(p_new, 0.0);
  for (std::size_t r = 0; r < p_new; ++r) {
    const bool channel = r >= p_ext;
    // With p_ext = 1, row 2 is channel 1: hi = 1 + 2·(2 − 1) = 3 and lo = 4. For an external row
    // lo is computed but not read, so it may lie past the last row.
    const std::size_t hi = channel ? p_ext + 2 * (r - p_ext) : r;  // the row, or the first of the pair
    const std::size_t lo = hi + 1;
    for (std::size_t k = 0; k < n; ++k) {
      ss.c[r * n + k] = channel ? probe.c[hi * n + k] - probe.c[lo * n + k] : probe.c[hi * n + k];
    }
    for (std::size_t j = 0; j < m; ++j) {
      ss.d[r * m + j] = channel ? probe.d[hi * m + j] - probe.d[lo * m + j] : probe.d[hi * m + j];
    }
    ss.y0[r] = channel ? probe.y0[hi] - probe.y0[lo] : probe.y0[hi];
  }

  base::Result<ModalModel> model = build_modal_model(ss);
  PELM_TRY(model);
  ModalLure lure;
  lure.model = std::move(model).take();
  for (std::size_t w = 0; w < k_ch; ++w) {
    const LureParams& q = params[w];
    // The signal at zero modal state and zero input, because ModalModel::outputs starts each row
    // from y0.
    const double e0 = ss.y0[p_ext + w];
    const double t = lure_tanh(e0 / q.scale);
    // g0 and g1 make both f and its slope vanish at e0, so fb = 0 solves the feedback equation at
    // rest. With gain 2, scale 1, depth 0.5 and e0 = 0: t = 0, g0 = 0 and g1 = 2·(1 − 0.5) = 1.
    lure.channels.push_back({.gain = q.gain,
                             .scale = q.scale,
                             .depth = q.depth,
                             .e0 = e0,
                             .g0 = q.gain * (e0 - q.depth * q.scale * t),
                             .g1 = q.gain * (1.0 - (1.0 - t * t) * q.depth)});
  }
  lure.d_fb.assign(k_ch * k_ch, 0.0);
  for (std::size_t i = 0; i < k_ch; ++i) {
    // Signal rows start at p_ext and channel inputs at column c, so this cuts the lower right K ×
    // K block out of d.
    for (std::size_t j = 0; j < k_ch; ++j) lure.d_fb[i * k_ch + j] = ss.d[(p_ext + i) * m + c + j];
  }
  lure.u.assign(m, 0.0);
  lure.y.assign(p_new, 0.0);
  lure.fb.assign(k_ch, 0.0);
  lure.fb_prev.assign(k_ch, 0.0);
  lure.e_open.assign(k_ch, 0.0);
  lure.jac.assign(k_ch * k_ch, 0.0);
  lure.delta.assign(k_ch, 0.0);
  lure.n_inputs = c;
  lure.n_outputs = p_ext;
  lure.n_channels = k_ch;
  return lure;
}

// Overwrites jac and turns delta from right-hand side into solution. After a false return delta is
// half eliminated and must not be applied.
bool ModalLure::solve_step() {
  const std::size_t k_ch = n_channels;
  // Gaussian elimination with partial pivoting: the first row of largest magnitude wins.
  for (std::size_t k = 0; k < k_ch; ++k) {
    std::size_t r = k;
    for (std::size_t i = k + 1; i < k_ch; ++i) {
      if (std::fabs(jac[i * k_ch + k]) > std::fabs(jac[r * k_ch + k])) r = i;
    }
    const double pivot = jac[r * k_ch + k];
    // A zero or non-finite pivot would turn the channel values into NaN for good.
    if (pivot == 0.0 || !std::isfinite(pivot)) return false;
    if (r != k) {
      for (std::size_t j = 0; j < k_ch; ++j) std::swap(jac[r * k_ch + j], jac[k * k_ch + j]);
      std::swap(delta[r], delta[k]);
    }
    for (std::size_t i = k + 1; i < k_ch; ++i) {
      const double mult = jac[i * k_ch + k] / pivot;
      if (mult == 0.0) continue;
      // Entries below the pivot are left as they are, since the back substitution reads only the
      // diagonal and what lies right of it.
      for (std::size_t j = k + 1; j < k_ch; ++j) jac[i * k_ch + j] -= mult * jac[k * k_ch + j];
      delta[i] -= mult * delta[k];
    }
  }
  // The unsigned index is tested before it is decremented: K = 3 visits 2, 1, 0. Each diagonal
  // entry divided by here passed the pivot test above.
  for (std::size_t k = k_ch; k-- > 0;) {
    double s = delta[k];
    for (std::size_t j = k + 1; j < k_ch; ++j) s -= jac[k * k_ch + j] * delta[j];
    delta[k] = s / jac[k * k_ch + k];
  }
  return true;
}

void ModalLure::process(std::span<const double> inputs, std::span<double> outputs) {
  if (inputs.size() != n_inputs) base::fatal("ModalLure::process: input count differs from the model's");
  if (outputs.size() != n_outputs) base::fatal("ModalLure::process: output count differs from the model's");
  const std::size_t c = n_inputs, k_ch = n_channels;
  // 1. Outputs with the channel inputs at 0.
  std::copy(inputs.begin(), inputs.end(), u.begin());
  std::fill(u.begin() + static_cast<std::ptrdiff_t>(c), u.end(), 0.0);
  // y must stay untouched until step 5, which builds the final outputs on top of it.
  model.outputs(u, y);

  std::uint64_t used = 1;
  if (k_ch > 0) {
    // 2. Open-loop signals and the prediction.
    for (std::size_t w = 0; w < k_ch; ++w) {
      e_open[w] = y[n_outputs + w];
      const double old = fb[w];
      // Extends the line through the last two solved values: old 0.3 after 0.2 predicts 0.4, and
      // 0.3 becomes the new fb_prev. The prediction serves as Newton's starting point.
      fb[w] = 2.0 * old - fb_prev[w];
      fb_prev[w] = old;
    }
    // 3. Newton on r(fb) = fb − f(e_open + D_fb·fb).
    for (int it = 1; it <= kMaxIterations; ++it) {
      used = static_cast<std::uint64_t>(it);
      double largest_f = 0.0;
      for (std::size_t w = 0; w < k_ch; ++w) {
        const LureChannel& ch = channels[w];
        double e = e_open[w];
        // Adds the effect that all channels have on this signal within the same sample, which is
        // why they are solved together and not one by one.
        for (std::size_t b = 0; b < k_ch; ++b) e += d_fb[w * k_ch + b] * fb[b];
        const double t = lure_tanh(e / ch.scale);
        const double f = ch.gain * (e - ch.depth * ch.scale * t) - ch.g0 - ch.g1 * (e - ch.e0);
        const double fp = ch.gain * (1.0 - (1.0 - t * t) * ch.depth) - ch.g1;
        track_max(largest_f, f);
        delta[w] = fb[w] - f;
        // Jacobian of r: e_w changes by D_fb[w][b] per unit of fb[b], and f_w depends on e_w
        // alone, so row w is scaled by its own slope fp.
        for (std::size_t b = 0; b < k_ch; ++b) jac[w * k_ch + b] = (w == b ? 1.0 : 0.0) - d_fb[w * k_ch + b] * fp;
      }
      // Relative to the largest |f|, e.g. about 1e-7 for 0.01. The small constant lets the loop
      // stop when every f is 0.
      const double tol = 1e-5 * largest_f + 1e-16;
      if (!solve_step()) break;  // keeps the last fb
      double largest_step = 0.0;
      for (std::size_t w = 0; w < k_ch; ++w) {
        fb[w] -= delta[w];
        const double a = std::fabs(delta[w]);
        if (std::isnan(a) || a > largest_step) largest_step = a;  // a NaN step stays the largest
      }
      // Tested after the step is applied, so the last correction is already in fb. A NaN step
      // fails the comparison and does not count as converged.
      if (largest_step <= tol) break;
    }
  }
  // 4. Counters.
  max_iterations = std::max(max_iterations, used);
  total_iterations += used;
  // 5. Outputs with the channel inputs.
  for (std::size_t w = 0; w < k_ch; ++w) u[c + w] = fb[w];
  const std::size_t m = model.m;
  for (std::size_t i = 0; i < n_outputs; ++i) {
    double o = y[i];
    // The states have not moved since step 1, so the channel inputs change the outputs through the
    // direct term alone and a second call of outputs is not needed.
    for (std::size_t b = 0; b < k_ch; ++b) o += model.d[i * m + c + b] * fb[b];
    outputs[i] = o;
  }
  // 6. Mode update with the full input.
  model.advance(u);
}

void ModalLure::reset() {
  model.reset();
  // Both histories are cleared so that the next prediction, 2·0 − 0, is 0 as well.
  std::fill(fb.begin(), fb.end(), 0.0);
  std::fill(fb_prev.begin(), fb_prev.end(), 0.0);
}

void ModalLure::import_state(std::span<const double> x_in, std::span<double> scratch) {
  model.import_state(x_in, scratch);
  // The old values belong to another trajectory; they would serve only as a misleading starting
  // guess, since the network's state lies entirely in the model.
  std::fill(fb.begin(), fb.end(), 0.0);
  std::fill(fb_prev.begin(), fb_prev.end(), 0.0);
}

}  // namespace solver
