// Newton of a reduced block with a few diode-loaded ports, stamped in place.
#include "solver/src/rt_blocks/port_newton.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <span>

#include "base/src/fatal.h"
#include "solver/src/mna/assembly.h"
#include "solver/src/mna/dense_lu.h"
#include "solver/src/mna/detail/device_math.h"
#include "solver/src/mna/detail/limiting.h"
#include "solver/src/mna/fixed_lu.h"
#include "solver/src/rt_blocks/block_reduction.h"

namespace solver {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

using Matrix = std::array<double, kPortNewtonMax * kPortNewtonMax>;
using Vector = std::array<double, kPortNewtonMax>;

// The junction limit of the assembly with the diode's threshold precomputed.
double limit_junction(const PortDiode& d, double v, double m) {
  return detail::limit_junction_at(v, m, d.nvt, d.vcrit);
}

// Ports count from 1 and x from 0, so port 1 reads x[0]; position 0 is ground and reads 0 V.
double junction_voltage(const PortDiode& d, const double* x) {
  return (d.a == 0 ? 0.0 : x[d.a - 1]) - (d.k == 0 ? 0.0 : x[d.k - 1]);
}

// J and f of M ports at x as stamp_devices leaves them in cleared buffers: the floor, the
// diodes in device order (limited against mem when there is one), the port model at lambda 1.
// True when a diode was evaluated at a limited point.
template <std::size_t M>
bool assemble(const PortPlan& plan, const PortModel& pm, const double* x, double* mem, Matrix& jac, Vector& res) {
#pragma GCC unroll 4
  for (std::size_t i = 0; i < M * M; ++i) jac[i] = 0.0;
#pragma GCC unroll 4
  for (std::size_t i = 0; i < M; ++i) res[i] = 0.0;
#pragma GCC unroll 4
  for (std::size_t i = 0; i < M; ++i) {
    // The floor enters matrix and residual together, so the Jacobian stays the derivative of the
    // residual.
    jac[i * M + i] += detail::kGmin;
    res[i] += detail::kGmin * x[i];
  }
  bool limited = false;
  for (std::size_t idx = 0; idx < plan.diodes.size(); ++idx) {
    const PortDiode& d = plan.diodes[idx];
    const double v = junction_voltage(d, x);
    double l = v;
    bool lim = false;
    // Without memory each diode is evaluated at its true voltage and the function answers false.
    // With memory the slot is overwritten on every call, rejected trial points included, so the
    // next trial is limited against the last one evaluated.
    if (mem != nullptr) {
      l = limit_junction(d, v, mem[idx]);
      lim = l != v;  // also true when either is a NaN
      mem[idx] = l;
    }
    double de;
    const double e = detail::expc(l / d.nvt, &de);
    double i = d.is_ * (e - 1.0);
    double g = d.is_nvt * de;
    // Breakdown is a second exponential in the reverse direction: u passes 0 when l reaches -vz
    // and grows below it. With vz 5.1, nvt 0.026 and l = -5.2, u is about 3.85. The current is
    // subtracted but the conductance added, because u falls as l rises.
    if (d.vz) {
      const double u = (-l - *d.vz) / d.nvt;
      double dz;
      const double ez = detail::expc(u, &dz);
      i -= d.is_ * (ez - 1.0);
      g += d.is_nvt * dz;
    }
    limited = limited || lim;
    // The tangent at the limited point l is extended to the real voltage v, so residual and
    // Jacobian describe the same line. With i = 1 mA, g = 0.04 S, l = 0.6 and v = 0.8 this gives 9
    // mA; without limiting it is just i.
    const double ic = i + g * (v - l);
    if (d.a != 0) res[d.a - 1] += ic;
    if (d.k != 0) res[d.k - 1] += -ic;
    if (d.a != 0) jac[(d.a - 1) * M + (d.a - 1)] += g;
    if (d.k != 0) jac[(d.k - 1) * M + (d.k - 1)] += g;
    if (d.a != 0 && d.k != 0) {
      jac[(d.a - 1) * M + (d.k - 1)] += -g;
      jac[(d.k - 1) * M + (d.a - 1)] += -g;
    }
  }
  const double* const pg = pm.g.data();
#pragma GCC unroll 4
  for (std::size_t r = 0; r < M; ++r) {
    // The row is summed on its own and added to the residual once. Adding term by term into res
    // would round differently and break the bit-for-bit match with the generic path.
    double sum = pm.i[r];
#pragma GCC unroll 4
    for (std::size_t c = 0; c < M; ++c) {
      const double g = pg[r * M + c];
      sum += g * x[c];
      jac[r * M + c] += g;
    }
    res[r] += sum;
  }
  return limited;
}

// How lu_solve runs a program: as is, or written out when every step eliminates all later
// rows and columns (a full structure), in its pivot order or in the natural one.
enum class LuForm : std::uint8_t { Program, Full, FullNatural };

LuForm lu_form(const FixedLu& lu) {
  const std::size_t n = lu.piv.size();
  bool natural = true;
  for (std::size_t j = 0; j < n; ++j) {
    const PivotOp& p = lu.piv[j];
    // A full program has n - 1 - j rows and columns left at step j, so 2, 1, 0 for three ports. A
    // single shorter step sends the block to the general program.
    if (p.rows_end - p.rows_begin != n - 1 - j || p.cks_end - p.cks_begin != n - 1 - j) return LuForm::Program;
    natural = natural && p.pi == j;
  }
  return natural ? LuForm::FullNatural : LuForm::Full;
}

// The operations of a full program over the pivot order (the natural one when Natural).
template <std::size_t M, bool Natural>
bool eliminate(const FixedLu& lu, Matrix& a, Vector& v) {
  std::size_t o[M];
#pragma GCC unroll 4
  for (std::size_t j = 0; j < M; ++j) o[j] = Natural ? j : lu.piv[j].pi;
#pragma GCC unroll 4
  for (std::size_t j = 0; j < M; ++j) {
    const std::size_t pj = o[j] * M;
    const double d = a[pj + o[j]];
    // Written this way round so that a NaN pivot compares false and goes on; the NaN then shows up
    // in the step, where line_search tests for it. On a false return a and v may be partly
    // eliminated and are no longer usable.
    if (lu.floor > std::fabs(d)) return false;
#pragma GCC unroll 4
    for (std::size_t k = j + 1; k < M; ++k) {
      const std::size_t pk = o[k] * M;
      const double mult = a[pk + o[j]] / d;
      if (mult == 0.0) continue;
#pragma GCC unroll 4
      // The eliminated entry itself is left as it was, since no later step reads that column below
      // its pivot.
      for (std::size_t u = j + 1; u < M; ++u) a[pk + o[u]] -= mult * a[pj + o[u]];
      v[o[k]] -= mult * v[o[j]];
    }
  }
#pragma GCC unroll 4
  // Back substitution from the last pivot to the first. Each row needs only the unknowns already
  // solved, so the solution can replace the right side in place.
  for (std::size_t t = 0; t < M; ++t) {
    const std::size_t s = M - 1 - t;
    const std::size_t ps = o[s] * M;
    double e = v[o[s]];
#pragma GCC unroll 4
    for (std::size_t u = s + 1; u < M; ++u) e -= a[ps + o[u]] * v[o[u]];
    v[o[s]] = e / a[ps + o[s]];
  }
  return true;
}

// The block's FixedLu program on a and v in its operations: the solution in natural
// positions (rows and columns take one order), or false at a pivot below its floor (a NaN
// pivot passes).
template <std::size_t M>
bool lu_solve(const FixedLu& lu, LuForm form, Matrix& a, Vector& v) {
  switch (form) {
    case LuForm::FullNatural: return eliminate<M, true>(lu, a, v);
    case LuForm::Full: return eliminate<M, false>(lu, a, v);
    case LuForm::Program: break;
  }
  return lu.solve(std::span<double>(a.data(), M * M), std::span<double>(v.data(), M)) == LuStatus::Ok;
}

template <std::size_t M>
double sum_squares(const Vector& v) {
  double s = 0.0;
#pragma GCC unroll 4
  for (std::size_t i = 0; i < M; ++i) s += v[i] * v[i];
  return s;
}

// Aborts instead of answering null, so callers may use the reference without a test.
const PortModel& port_model(const BlockReduction& red) {
  if (!red.system.port) base::fatal("port");
  return *red.system.port;
}

// Stricter than ==: 0.0 and -0.0 count as different, while a NaN with equal bits counts as the
// same. Reuse has to give back exactly what a new assembly would.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The first assembly of a line search: the single step's when it was made at x with the
// present port model and no diode is limited at x (the limited assembly is then the plain
// one and the memory takes the junction voltages; reused is then set), else a new one.
template <std::size_t M>
bool start_assembly(const BlockReduction& red, const PortPlan& plan, const PortModel& pm, const double* x, double* mem,
                    Matrix& jac, Vector& res, bool& reused) {
  reused = false;
  // An empty loaded_set never equals step_set. The set index stands for the port conductances, so
  // only the currents and voltages are compared value by value.
  bool same = plan.step_kept && red.loaded_set == plan.step_set;
#pragma GCC unroll 4
  for (std::size_t i = 0; i < M; ++i)
    same = same && same_bits(x[i], plan.step_x[i]) && same_bits(pm.i[i], plan.step_i[i]);
  if (same && mem != nullptr) {
    // The memory is only read in this loop; if a diode turns out to be limited, the new assembly
    // still starts from the untouched memory.
    for (std::size_t idx = 0; idx < plan.diodes.size() && same; ++idx) {
      const double v = junction_voltage(plan.diodes[idx], x);
      same = limit_junction(plan.diodes[idx], v, mem[idx]) == v;  // false for a NaN
    }
  }
  if (!same) return assemble<M>(plan, pm, x, mem, jac, res);
  if (mem != nullptr) {
    for (std::size_t idx = 0; idx < plan.diodes.size(); ++idx) mem[idx] = junction_voltage(plan.diodes[idx], x);
  }
  std::copy_n(plan.step_jac.begin(), M * M, jac.begin());
  std::copy_n(plan.step_res.begin(), M, res.begin());
  reused = true;
  return false;
}

// Leaves reduced_x alone: the raw step goes to ws.scratch, and the caller decides whether to take
// it. The plan keeps the assembly and the solved step so that start_assembly and line_search can
// pick them up from the same point.
template <std::size_t M>
bool single_step(BlockReduction& red, NrWorkspace& ws) {
  Matrix jac;
  Vector res;
  PortPlan& plan = *red.port_plan;
  const PortModel& pm = port_model(red);
  (void)assemble<M>(plan, pm, red.reduced_x.data(), nullptr, jac, res);
  // Copied before the sign change and the elimination, both of which overwrite jac and res.
  std::copy_n(jac.begin(), M * M, plan.step_jac.begin());
  std::copy_n(res.begin(), M, plan.step_res.begin());
  for (std::size_t i = 0; i < M; ++i) {
    plan.step_x[i] = red.reduced_x[i];
    plan.step_i[i] = pm.i[i];
  }
  plan.step_kept = red.loaded_set.has_value();
  plan.step_set = red.loaded_set.value_or(0);
  // Cleared before the solve, so a rejected pivot leaves the assembly reusable but offers no step;
  // the line search then solves it again itself.
  plan.step_solved = false;
#pragma GCC unroll 4
  for (std::size_t i = 0; i < M; ++i) res[i] = -res[i];
  if (!lu_solve<M>(*ws.lu, lu_form(*ws.lu), jac, res)) return false;
#pragma GCC unroll 4
  for (std::size_t i = 0; i < M; ++i) {
    ws.scratch[i] = res[i];
    plan.step_dx[i] = res[i];
  }
  plan.step_solved = true;
  return true;
}

// Each iteration solves for a step from the current assembly, clamps it and backtracks along it.
// On convergence the last small step is not added, so x stays at the point whose assembly was
// tested. Counters, budget and memory live in ws and carry over between calls.
template <std::size_t M>
NewtonResult line_search(BlockReduction& red, NrWorkspace& ws, std::size_t max_iter, double max_step) {
  const PortPlan& plan = *red.port_plan;
  const PortModel& pm = port_model(red);
  const FixedLu& lu = *ws.lu;
  const LuForm form = lu_form(lu);
  double* const x = red.reduced_x.data();
  double* const dx = ws.scratch.data();
  double* const trial = ws.trial.data();
  double* mem = nullptr;
  // With limiting off or an empty pattern mem stays null, and no assembly here is limited.
  if (ws.limit && !ws.pattern.empty()) {
    if (ws.limit_memory.size() < plan.diodes.size()) {
      base::fatal("stamping: limiting memory shorter than the device list");
    }
    mem = ws.limit_memory.data();
  }
  Matrix jac;
  Vector res;
  ws.last_step = kInf;
  bool reused = false;
  bool limited = start_assembly<M>(red, plan, pm, x, mem, jac, res, reused);
  // Counted even when the assembly was reused, so the counters match the generic solver's.
  ws.evals += 1;
  double f0 = sum_squares<M>(res);
  for (std::size_t it = 0; it < max_iter; ++it) {
    if (ws.evals >= ws.eval_budget) return {false};
    // Counted on top of the trials below, so an iteration with a full step costs two. Converging
    // in the second iteration after one full step makes 1 + 2 + 1 = 4.
    ws.evals += 1;
    ws.iterations += 1;

    bool solved = it == 0 && reused && plan.step_solved;
    if (solved) {
      // The single step solved this very assembly with the same program.
#pragma GCC unroll 4
      for (std::size_t i = 0; i < M; ++i) dx[i] = plan.step_dx[i];
    } else {
#pragma GCC unroll 4
      for (std::size_t i = 0; i < M; ++i) res[i] = -res[i];
      solved = lu_solve<M>(lu, form, jac, res);
      if (solved) {
#pragma GCC unroll 4
        for (std::size_t i = 0; i < M; ++i) dx[i] = res[i];
      }
    }
    if (!solved) {
      // The generic fallback: full reassembly without limiting, dense LU.
      ws.lu_failures += 1;
      (void)assemble_full(red.system, red.reduced_x, 1.0, ws.jac, ws.res);
      for (double& v : ws.res) v = -v;
      // Solved in the workspace because the local jac and res may already be partly eliminated. f0
      // and limited still come from the port assembly.
      if (auto err = lu_solve_dense(ws.jac, ws.res, M)) return {*err};
#pragma GCC unroll 4
      for (std::size_t i = 0; i < M; ++i) dx[i] = ws.res[i];
    }
    bool nan = false;
    // Taken before the clamp, so a step cut from 3 V to a max_step of 0.5 V is still judged as 3
    // V. The comparison skips a NaN, hence the separate flag.
    double raw = 0.0;
#pragma GCC unroll 4
    for (std::size_t i = 0; i < M; ++i) {
      nan = nan || std::isnan(dx[i]);
      const double a = std::fabs(dx[i]);
      if (a > raw) raw = a;
    }
    if (nan) {
      ws.last_step = kInf;
      return {false};
    }
#pragma GCC unroll 4
    for (std::size_t i = 0; i < M; ++i) dx[i] = std::clamp(dx[i], -max_step, max_step);
    // A small step from a limited assembly proves nothing, as that assembly does not describe the
    // diodes at their real voltages.
    if (raw < ws.tol && !limited) return {true};

    // Backtracking: sufficient decrease F <= (1 - 1e-4 alpha) F0, or F below 1e-30.
    double alpha = 1.0;
    double f = 0.0;
    for (int t = 0; t < 7; ++t) {
      // The first trial needs no check because the iteration checked the budget already. Leaving
      // here keeps x at the last accepted point, though the limiting memory has moved.
      if (t > 0 && ws.evals >= ws.eval_budget) return {false};
#pragma GCC unroll 4
      for (std::size_t i = 0; i < M; ++i) trial[i] = x[i] + alpha * dx[i];
      // The assembly of the trial that ends the loop is the one the next iteration solves, so
      // nothing is assembled again after accepting.
      limited = assemble<M>(plan, pm, trial, mem, jac, res);
      ws.evals += 1;
      f = sum_squares<M>(res);
      // With f0 = 4 and alpha = 0.5 the bound is 3.9998. A NaN fails both tests and leads to
      // another halving.
      if (f < 1e-30 || f <= (1.0 - 1e-4 * alpha) * f0) break;
      alpha *= 0.5;
    }
#pragma GCC unroll 4
    // The last trial is taken even if none of the seven, from alpha 1 down to 1/64, met the bound.
    for (std::size_t i = 0; i < M; ++i) x[i] = trial[i];
    // A finite value is reported only for a full step that was neither clamped nor limited;
    // otherwise infinity tells that raw was not the distance moved.
    ws.last_step = (alpha >= 1.0 && !limited && raw <= max_step) ? raw : kInf;
    f0 = f;
  }
  return {false};
}

// reduced_scatter of M ports.
template <std::size_t M>
void scatter(BlockReduction& red, std::span<double> x) {
  if (red.q == 0 || red.current_set >= kSubstepSets || x.size() != M + red.q) {
    base::fatal("reduced_scatter: reduction out of shape");
  }
  const double* const rx = red.reduced_x.data();
#pragma GCC unroll 4
  for (std::size_t p = 0; p < M; ++p) x[red.ports[p] - 1] = rx[p];
  const SubstepMatrices& s = red.sets[red.current_set];
  const std::size_t q = red.q;
  const double* const coupling = s.coupling.data();
  const double* const inverse = s.inverse.data();
  const double* const sources = red.internal_sources.data();
  double* const rhs = red.internal_rhs.data();
  // First the right side of the internal nodes, their sources less what the ports couple in. It
  // must be complete before the next loop, where each internal voltage draws on all its rows.
  for (std::size_t i = 0; i < q; ++i) {
    double acc = sources[i];
#pragma GCC unroll 4
    for (std::size_t p = 0; p < M; ++p) acc -= coupling[i * M + p] * rx[p];
    rhs[i] = acc;
  }
  for (std::size_t i = 0; i < q; ++i) {
    double acc = 0.0;
    for (std::size_t j = 0; j < q; ++j) acc += inverse[i * q + j] * rhs[j];
    x[red.internal[i] - 1] = acc;
  }
}

}  // namespace

std::optional<PortPlan> make_port_plan(const BlockReduction& red, const MnaSystem& sys) {
  if (red.m == 0 || red.m > kPortNewtonMax || !red.system.port || red.system.port->nodes.size() != red.m) {
    return std::nullopt;
  }
  for (std::size_t p = 0; p < red.m; ++p) {
    // The assembly adds row r of the port model straight to unknown r, which holds only when port
    // p is unknown p + 1.
    if (red.system.port->nodes[p] != p + 1) return std::nullopt;
  }
  PortPlan plan;
  for (const Device& dev : red.system.devices) {
    const Diode* d = dev.get_if<Diode>();
    // A terminal beyond the ports would index outside the fixed arrays, so one such diode, or any
    // other device, rules out the plan.
    if (d == nullptr || d->a > red.m || d->k > red.m) return std::nullopt;
    const double nvt = d->n * detail::kVt;
    plan.diodes.push_back({.a = d->a,
                           .k = d->k,
                           .is_ = d->is_,
                           .nvt = nvt,
                           .is_nvt = d->is_ / nvt,
                           .vcrit = detail::junction_vcrit(nvt, d->is_),
                           .vz = d->vz});
    plan.zener = plan.zener || d->vz.has_value();
  }
  // The terms of each target node in source order, as reduced_sources adds them up.
  plan.term_begin.push_back(0);
  // A source with ends a = 3 and b = 5 adds its value at node 3 and subtracts it at node 5.
  // term_begin grows by one entry per target even when no source touches it, so an empty range is
  // valid.
  const auto add_target = [&](std::size_t node) {
    for (std::size_t s = 0; s < red.sources.size(); ++s) {
      std::size_t a = 0, b = 0;
      double v = 0.0;
      if (!reduction_source(sys.devices[red.sources[s]], a, b, v)) continue;
      if (a == node) plan.terms.push_back({static_cast<std::uint32_t>(s), false});
      if (b == node) plan.terms.push_back({static_cast<std::uint32_t>(s), true});
    }
    plan.term_begin.push_back(static_cast<std::uint32_t>(plan.terms.size()));
  };
  // Ports come first, because port_sources finds internal node j at target m + j.
  for (std::size_t k : red.ports) add_target(k);
  for (std::size_t k : red.internal) add_target(k);
  plan.values.assign(red.sources.size(), 0.0);
  return plan;
}

// The size tests are what let the fixed-count loops go through raw pointers into the workspace;
// the entry points below do not repeat them.
bool port_newton_applies(const BlockReduction& red, const NrWorkspace& ws) {
  const std::size_t m = red.m;
  return red.port_plan.has_value() && ws.lu.has_value() && ws.lu->n == m && ws.lu->piv.size() == m && !ws.verbose &&
         ws.res.size() == m && ws.scratch.size() == m && ws.trial.size() == m && ws.jac.size() == m * m &&
         red.reduced_x.size() == m && !(red.system.bypass_tol > 0.0 && !red.system.bypass_cache.empty());
}

void port_sources(BlockReduction& red, const MnaSystem& sys) {
  port_model(red);
  if (red.q == 0 || red.current_set >= kSubstepSets) base::fatal("reduced_sources: reduction out of shape");
  PortPlan& plan = *red.port_plan;
  bool same = plan.values_current && red.loaded_set == red.current_set;
  for (std::size_t s = 0; s < red.sources.size(); ++s) {
    std::size_t a = 0, b = 0;
    double v = 0.0;
    if (!reduction_source(sys.devices[red.sources[s]], a, b, v)) base::fatal("port_sources: not a source");
    same = same && std::bit_cast<std::uint64_t>(v) == std::bit_cast<std::uint64_t>(plan.values[s]);
    // Stored even after a mismatch was found, so values is complete when the currents are rebuilt
    // from it.
    plan.values[s] = v;
  }
  if (same) return;  // what follows would write the values it holds
  const auto injected = [&](std::size_t t) {
    double acc = 0.0;
    for (std::uint32_t e = plan.term_begin[t]; e < plan.term_begin[t + 1]; ++e) {
      const SourceTerm& term = plan.terms[e];
      if (term.minus) {
        acc -= plan.values[term.source];
      } else {
        acc += plan.values[term.source];
      }
    }
    return acc;
  };
  for (std::size_t j = 0; j < red.q; ++j) red.internal_sources[j] = injected(red.m + j);
  load_port_model(red, injected);
  // Set only after the currents and internal sources are written; until then the zeros from
  // make_port_plan cannot pass for values already applied.
  plan.values_current = true;
}

void port_scatter(BlockReduction& red, std::span<double> x) {
  // A missing plan is turned into count 0, which leads to the generic scatter.
  switch (red.port_plan ? red.m : 0) {
    case 1: return scatter<1>(red, x);
    case 2: return scatter<2>(red, x);
    case 3: return scatter<3>(red, x);
    case 4: return scatter<4>(red, x);
    default: return reduced_scatter(red, x);
  }
}

// Turns the port count into a compile-time size. Plan and program are dereferenced unchecked
// below, so port_newton_applies must hold first.
bool port_single_step(BlockReduction& red, NrWorkspace& ws) {
  switch (red.m) {
    case 1: return single_step<1>(red, ws);
    case 2: return single_step<2>(red, ws);
    case 3: return single_step<3>(red, ws);
    case 4: return single_step<4>(red, ws);
    default: base::fatal("port_single_step: no plan for this port count");
  }
}

bool port_step_valid(const PortPlan& plan, const double* from, const double* to, double junction_tol) {
  // One failing junction rejects the step: -3 V to -1 V passes because both ends are below 0.05 V,
  // while -0.3 V to 0.3 V fails at a tolerance of 0.01 V.
  for (const PortDiode& d : plan.diodes) {
    if (!junction_step_valid(junction_voltage(d, from), junction_voltage(d, to), junction_tol)) return false;
  }
  return true;
}

NewtonResult port_line_search(BlockReduction& red, NrWorkspace& ws, std::size_t max_iter, double max_step) {
  // The negated test also refuses a NaN. A negative limit would hand std::clamp a lower bound
  // above its upper one, which is undefined.
  if (!(max_step >= 0.0)) base::fatal("newton_solve_line_search: step clamp below 0 or not a number");
  switch (red.m) {
    case 1: return line_search<1>(red, ws, max_iter, max_step);
    case 2: return line_search<2>(red, ws, max_iter, max_step);
    case 3: return line_search<3>(red, ws, max_iter, max_step);
    case 4: return line_search<4>(red, ws, max_iter, max_step);
    default: base::fatal("port_line_search: no plan for this port count");
  }
}

}  // namespace solver
