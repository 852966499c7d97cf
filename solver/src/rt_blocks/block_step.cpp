// The per-sample step of a block and the small operations around it.
//
// Cascade (the walks continue the single step; every later level starts from x_start or x_prev):
//   linear block       one solve, no evaluation counted
//   single step        prediction 2 x_prev - x_prev2, one Newton step, per-kind validity test
//   region walk        fast path only: Newton steps cut at the first op-amp region boundary
//   port walk          reduced blocks on a port plan: further single steps on the ports, each
//                      tested like the first against where it started
//   level 1            line-search Newton over the full step
//   level 2            the same with twice the iteration limit
//   levels 3, 4, 5     2, 4 and 8 sub-steps with interpolated inputs
//   level 6            damped Newton, 400 iterations, clamp 0.08 V, limiting off
// A finite evaluation limit, checked between levels, ends the sample by accepting an iterate
// near convergence (levels 1 and 2 only) or by holding the previous sample.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "solver/src/mna/assembly.h"
#include "solver/src/mna/device_noise.h"
#include "solver/src/mna/newton.h"
#include "solver/src/rt_blocks/block.h"
#include "solver/src/rt_blocks/block_reduction.h"
#include "solver/src/rt_blocks/block_terminals.h"
#include "solver/src/rt_blocks/companions.h"
#include "solver/src/rt_blocks/lanes.h"
#include "solver/src/rt_blocks/port_newton.h"

namespace solver {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

double node_v(std::span<const double> x, std::size_t k) { return k == 0 ? 0.0 : x[k - 1]; }

// Five regions of an OpAmp2 internal node: inside, just beyond on either side, far beyond on
// either side (0 counts as positive).
int swing_region(double v, double vmax) {
  const double a = std::fabs(v);
  if (a < vmax) return 0;
  const int side = v < 0.0 ? -1 : 1;
  return a < vmax + 1.0 ? side : 2 * side;
}

// Input stage inside (0) or saturated on the side of I (I > 0: 1, else -1); noise left out.
int stage_region(const OpAmp2& a, std::span<const double> x) {
  const double i = a.gm * (node_v(x, a.p) - node_v(x, a.m) + a.voff);
  if (std::fabs(i) < a.ilim) return 0;
  return i > 0.0 ? 1 : -1;
}

// Start of a non-linear sample: x_prev and x_prev2 <- x, x and x_start <- 2 x - x_prev2 with
// predict, x otherwise; two unknowns at a time.
void start_sample(std::span<double> x, std::span<double> x_prev, std::span<double> x_prev2, std::span<double> x_start,
                  bool predict) {
  const std::size_t n = x.size();
  const lanes::D2 two = lanes::splat(2.0);
  std::size_t j = 0;
  if (predict) {
    for (; j + 1 < n; j += 2) {
      const lanes::D2 now = lanes::load(&x[j]);
      const lanes::D2 next = two * now - lanes::load(&x_prev2[j]);
      lanes::store(&x_prev[j], now);
      lanes::store(&x_prev2[j], now);
      lanes::store(&x[j], next);
      lanes::store(&x_start[j], next);
    }
  }
  for (; j < n; ++j) {
    const double now = x[j];
    const double next = predict ? 2.0 * now - x_prev2[j] : now;
    x_prev[j] = now;
    x_prev2[j] = now;
    x[j] = next;
    x_start[j] = next;
  }
}

// target += dx entry by entry while every entry is finite and within max_step; false at the
// first that is not (the entries before it are already taken).
bool take_step(std::span<double> target, const std::vector<double>& dx, double max_step) {
  for (std::size_t j = 0; j < target.size(); ++j) {
    if (!std::isfinite(dx[j]) || std::fabs(dx[j]) > max_step) return false;
    target[j] += dx[j];
  }
  return true;
}

// A drive's Isrc value between the previous and the present input.
double drive_value(double prev, double now, double fraction, double scale) {
  return (prev + (now - prev) * fraction) * scale;
}

}  // namespace

void Block::drive_histories() { companions::drive_histories(system.devices, reactive); }

void Block::set_inputs(double fraction) {
  const InputSource* src = input_sources.data();
  const double* now = input_now.data();
  const double* prev = input_prev.data();
  Device* devices = system.devices.data();
  for (std::size_t i = 0; i < input_sources.size(); ++i) {
    if (Isrc* s = devices[src[i].device].get_if<Isrc>()) s->i = drive_value(prev[i], now[i], fraction, src[i].scale);
  }
}

void Block::shift_inputs(std::span<const double> values) {
  const InputSource* src = input_sources.data();
  double* now = input_now.data();
  double* prev = input_prev.data();
  Device* devices = system.devices.data();
  for (std::size_t i = 0; i < input_sources.size(); ++i) {
    const double p = now[i];
    const double v = values[i];
    prev[i] = p;
    now[i] = v;
    // set_inputs(1.0) in the same pass.
    if (Isrc* s = devices[src[i].device].get_if<Isrc>()) s->i = drive_value(p, v, 1.0, src[i].scale);
  }
}

void Block::commit_histories() { companions::commit_histories(system.devices, reactive, x, theta); }

void Block::limit_memory_at(std::span<const double> at) {
  if (reduction) {
    reduced_gather(*reduction, at);
    init_limit_memory(reduction->system.devices, reduction->reduced_x, workspace.limit_memory);
  } else {
    init_limit_memory(system.devices, at, workspace.limit_memory);
  }
}

void Block::reset_limit_memory() { limit_memory_at(x_prev); }

void Block::restore() {
  std::copy(x_prev.begin(), x_prev.end(), x.begin());
  if (reduction) reduction->current_set = 0;
  reset_limit_memory();
  companions::restore_histories(system.devices, reactive, saved_histories);
}

void Block::fail_sample() {
  restore();
  ++failures;
  last_change = kInf;
}

bool Block::finish(bool commit) {
  // m = max |x - x_prev| over the unknowns, two at a time; any non-finite difference fails
  // the sample.
  const std::size_t n = x.size();
  const double* xs = x.data();
  const double* xp = x_prev.data();
  const lanes::D2 big = lanes::splat(std::numeric_limits<double>::max());
  lanes::AbsMax m;
  lanes::Within finite;
  std::size_t i = 0;
  for (; i + 1 < n; i += 2) {
    const lanes::D2 d = lanes::load(xs + i) - lanes::load(xp + i);
    m.add(d);
    finite.add(d, big);
  }
  if (i < n) {
    const lanes::D2 d = lanes::splat(xs[i] - xp[i]);
    m.add(d);
    finite.add(d, big);
  }
  if (!finite.all()) {
    fail_sample();
    return false;
  }
  last_change = m.value();
  if (commit) commit_histories();
  return true;
}

bool Block::accept(bool commit) { return finish(commit); }

bool Block::budget_exhausted(bool accept_near) {
  if (accept_near && workspace.last_step < 0.005) {
    ++budget_accepts;
    return finish(true);
  }
  restore();
  std::copy(input_prev.begin(), input_prev.end(), input_now.begin());
  set_inputs(1.0);
  ++holds;
  skippable = true;
  last_change = kInf;
  return true;
}

bool Block::single_step_valid() const {
  if (exact_topology) return true;
  const std::span<const double> v(x);
  const std::span<const double> v0(x_start);
  const auto diff = [](std::span<const double> s, std::size_t a, std::size_t b) { return node_v(s, a) - node_v(s, b); };
  for (std::size_t i : nonlinear) {
    const Device& d = system.devices[i];
    bool ok = true;
    switch (d.tag()) {
      case DeviceTag::Diode:
      case DeviceTag::DiodeRs: {
        const auto [a, k] = diode_terminals(d);
        ok = junction_step_valid(diff(v0, a, k), diff(v, a, k), junction_tol);
        break;
      }
      case DeviceTag::Bjt: {
        const Bjt& q = *d.get_if<Bjt>();
        // A transistor with a finite expansion point is linear; a non-finite one is stamped
        // as the full model and is tested like one.
        const bool fixed = q.lin && std::isfinite(q.lin->first) && std::isfinite(q.lin->second);
        ok = fixed || std::fabs(diff(v, q.b, q.e) - diff(v0, q.b, q.e)) < 0.003;
        break;
      }
      case DeviceTag::Pmos:
      case DeviceTag::Njfet: {
        const auto [dd, g, s] = fet_terminals(d);
        ok = std::fabs(diff(v, g, s) - diff(v0, g, s)) < 0.03 && std::fabs(diff(v, dd, s) - diff(v0, dd, s)) < 0.03;
        break;
      }
      case DeviceTag::OpAmp: {
        const OpAmp& a = *d.get_if<OpAmp>();
        const double vd = diff(v, a.p, a.m), vd0 = diff(v0, a.p, a.m);
        ok = std::fabs(a.gain * vd / a.vmax) < 1.5 && std::fabs(a.gain * (vd - vd0) / a.vmax) < 0.1;
        break;
      }
      case DeviceTag::OpAmp2: {
        const OpAmp2& a = *d.get_if<OpAmp2>();
        ok = stage_region(a, v) == stage_region(a, v0) &&
             swing_region(node_v(v, a.x), a.vmax) == swing_region(node_v(v0, a.x), a.vmax);
        if (ok && a.kdb != 0.0) ok = std::fabs(diff(v, a.o, a.x) - diff(v0, a.o, a.x)) < 5.0 * a.vdb;
        break;
      }
      case DeviceTag::NlCap: ok = false; break;
      default: break;
    }
    if (!ok) return false;
  }
  return true;
}

std::optional<bool> Block::walk() {
  const std::size_t n = system.n;
  std::copy(x_start.begin(), x_start.end(), x_walk_saved.begin());
  const std::vector<double>& dx = workspace.scratch;
  for (std::uint64_t it = 0; it < region_walk_limit; ++it) {
    drive_histories();
    if (!newton(true)) break;
    double m = 0.0;
    bool finite = true;
    for (std::size_t j = 0; j < std::min(n, dx.size()); ++j) {
      if (!std::isfinite(dx[j])) finite = false;
      m = std::max(m, std::fabs(dx[j]));
    }
    if (!finite) break;
    if (exact_topology && m <= single_step_max) {
      for (std::size_t j = 0; j < n; ++j) x[j] += dx[j];
      ++walk_accepts;
      return finish(true);
    }
    // The first region boundary of any OpAmp2 along the step.
    double t = kInf;
    const auto consider = [&t](double c) {
      if (c > 1e-12 && c < t) t = c;
    };
    for (std::size_t k : opamp2_devices) {
      const OpAmp2& a = *system.devices[k].get_if<OpAmp2>();
      const double u = node_v(x, a.p) - node_v(x, a.m) + a.voff + a.xn;
      const double d = node_v(dx, a.p) - node_v(dx, a.m);
      if (d != 0.0) {
        consider((a.ilim / a.gm - u) / d);
        consider((-a.ilim / a.gm - u) / d);
      }
      if (a.x != 0 && dx[a.x - 1] != 0.0) {
        const double w = x[a.x - 1], dw = dx[a.x - 1];
        consider((a.vmax + 1.0 - w) / dw);
        consider((-(a.vmax + 1.0) - w) / dw);
        consider((a.vmax - w) / dw);
        consider((-a.vmax - w) / dw);
      }
    }
    double s = std::isfinite(t) ? std::min(t * 1.0000001 + 1e-7, 1.0) : 1.0;
    if (m * s > single_step_max) s = single_step_max / m;
    for (std::size_t j = 0; j < n; ++j) x[j] += s * dx[j];
  }
  std::copy(x_walk_saved.begin(), x_walk_saved.end(), x_start.begin());
  return std::nullopt;
}

std::optional<bool> Block::port_walk() {
  BlockReduction& red = *reduction;
  // A Zener conducting in breakdown passes the step test below 0.05 V whatever its step: no
  // walk with one.
  if (!port_newton_applies(red, workspace) || red.port_plan->zener) return std::nullopt;
  // The single step left its sources loaded and its port voltages in reduced_x; the walk
  // stays on the ports and scatters once, when a step is accepted. Each step keeps where it
  // started in the plan (step_x).
  const PortPlan& plan = *red.port_plan;
  for (std::uint64_t it = 0; it < port_walk_limit; ++it) {
    ++workspace.iterations;
    workspace.evals += 2;
    if (!port_single_step(red, workspace)) return std::nullopt;
    if (!take_step(red.reduced_x, workspace.scratch, single_step_max)) return std::nullopt;
    if (port_step_valid(plan, plan.step_x.data(), red.reduced_x.data(), junction_tol)) {
      port_scatter(red, x);
      ++walk_accepts;
      return finish(true);
    }
  }
  return std::nullopt;
}

bool Block::sample_substeps(std::size_t factor_k) {
  restore();
  for (std::size_t k = 1; k <= factor_k; ++k) {
    set_inputs(static_cast<double>(k) / static_cast<double>(factor_k));
    limit_memory_at(x);
    if (!newton_substeps(factor_k, newton_iter_limit)) return false;
    commit_histories();
  }
  return true;
}

StepResult Block::step(std::uint64_t budget) {
  const std::size_t n = system.n;
  const std::vector<double>& dx = workspace.scratch;
  const auto done = [this](bool ok) {
    workspace.eval_budget = kNoBudget;
    return StepResult{ok, workspace.evals - eval_mark};
  };

  // 1.-2. Noise and the start of the sample.
  skippable = false;
  if (noise_amplitude > 0.0) update_device_noise(system.devices, noise_state, 0.5 / dt, noise_amplitude);
  for (std::size_t i = 0; i < reactive.size(); ++i) saved_histories[i] = reactive[i].h;
  eval_mark = workspace.evals;

  // 3. Linear block: one solve.
  if (linear) {
    std::copy(x.begin(), x.end(), x_prev.begin());
    drive_histories();
    if (!newton(false)) {
      fail_sample();
      return done(false);
    }
    for (std::size_t j = 0; j < n; ++j) x[j] += dx[j];
    std::copy(x_prev.begin(), x_prev.end(), x_prev2.begin());
    return done(finish(true));
  }

  // 4. Prediction 2 x - x_prev2 (or x itself), in one pass with x_prev = x_prev2 = x and
  // x_start = the prediction.
  start_sample(x, x_prev, x_prev2, x_start, predictor);

  // 5. The single Newton step; its evaluations are never reported as used.
  drive_histories();
  bool passed = false;
  const bool solved = newton(true);
  if (solved && fast_step_within) {
    // A fast solve has checked every |dx| and left x + dx in the trial buffer: it becomes x
    // (the trial buffer is scratch of the next solve).
    std::swap(x, workspace.trial);
    passed = true;
  } else if (solved) {
    // With a reduction the step is taken on the port voltages and scattered onto x.
    std::span<double> target = reduction ? std::span<double>(reduction->reduced_x) : std::span<double>(x);
    passed = take_step(target, dx, single_step_max);
    if (passed && reduction) port_scatter(*reduction, x);
  }
  eval_mark = workspace.evals;

  // 6. Validity of the single step.
  if (passed && single_step_valid()) {
    ++single_step_accepts;
    return done(finish(true));
  }

  // 7. Region walk, or on a reduced block the port walk.
  if (fast_path && region_walk_limit > 0 && !reduction) {
    if (const std::optional<bool> r = walk()) return done(*r);
  }
  if (passed && reduction && port_walk_limit > 0) {
    if (const std::optional<bool> r = port_walk()) return done(*r);
  }

  // 8. Evaluation limit of the fallbacks.
  workspace.eval_budget = budget == kNoBudget ? kNoBudget : workspace.evals + std::max<std::uint64_t>(budget, 3);
  const auto out_of_budget = [this] { return workspace.evals >= workspace.eval_budget; };

  // 9. Level 1: the full step from the prediction.
  std::copy(x_start.begin(), x_start.end(), x.begin());
  reset_limit_memory();
  if (newton_substeps(1, newton_iter_limit)) return done(finish(true));

  // 10. Level 2: retry from x_prev with the doubled limit.
  if (out_of_budget()) return done(budget_exhausted(true));
  ++retries;
  restore();
  if (!no_doubled_retry && newton_substeps(1, 2 * newton_iter_limit)) return done(finish(true));

  // 11.-13. Levels 3 to 5: 2, 4 and 8 sub-steps.
  const bool near_allowed[3] = {true, false, false};
  const std::size_t factors_k[3] = {2, 4, 8};
  for (std::size_t level = 0; level < 3; ++level) {
    if (out_of_budget()) return done(budget_exhausted(near_allowed[level]));
    if (sample_substeps(factors_k[level])) {
      // 15. Companions back to the full step; each sub-step has committed its histories.
      set_substep_factor(1);
      set_inputs(1.0);
      return done(finish(false));
    }
  }

  // 14. Level 6: damped Newton without limiting.
  if (out_of_budget()) return done(budget_exhausted(false));
  restore();
  set_inputs(1.0);
  drive_histories();
  workspace.limit = false;
  NewtonResult r;
  if (reduction) {
    BlockReduction& red = *reduction;
    reduced_gather(red, x);
    reduced_sources(red, system);
    r = newton_solve(red.system, red.reduced_x, 1.0, 400, 0.08, workspace);
    reduced_scatter(red, x);
  } else {
    r = newton_solve(system, x, 1.0, 400, 0.08, workspace);
  }
  workspace.limit = true;
  if (r.converged()) return done(accept(true));
  if (out_of_budget()) return done(budget_exhausted(false));
  fail_sample();
  return done(false);
}

}  // namespace solver
