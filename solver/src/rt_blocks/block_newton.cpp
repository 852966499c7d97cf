// One block Newton iteration, with the fast path of piecewise-linear blocks and its topology
// cache, and the sub-stepped line-search solve.
//
// Piecewise linear: a block of linear devices and OpAmp2 macro models without dead band is,
// within one combination of op-amp regions (its topology, keyed by region_code per OpAmp2),
// the linear system J x + c + s = 0 with s the current-source contributions. The fast path
// keeps the factors of J and c of the current topology and solves from them without assembly
// while the topology holds; other topologies' factors wait in a cache of cache_capacity
// slots. Factorisations move between the current set and the slots by swapping buffers, so
// the steady state allocates nothing.
#include <algorithm>
#include <cmath>

#include "base/src/fatal.h"
#include "solver/src/mna/assembly.h"
#include "solver/src/mna/newton.h"
#include "solver/src/mna/stamp.h"
#include "solver/src/rt_blocks/block.h"
#include "solver/src/rt_blocks/block_reduction.h"
#include "solver/src/rt_blocks/block_terminals.h"
#include "solver/src/rt_blocks/companions.h"
#include "solver/src/rt_blocks/device_classes.h"
#include "solver/src/rt_blocks/lanes.h"
#include "solver/src/rt_blocks/port_newton.h"
#include "solver/src/rt_blocks/solution_kernel.h"

namespace solver {
namespace {

// Adds each source's present value back into a right-hand side with the sign of its stamp
// (f[a] -= value, f[b] += value), sign -1 takes it out.
void add_sources(const MnaSystem& sys, std::span<const std::size_t> sources, std::span<double> f, double sign) {
  // Node numbers start at 1 and 0 is ground, which has no equation, so node k belongs to row k - 1
  // and a ground terminal is skipped.
  for (std::size_t i : sources) {
    const Device& d = sys.devices[i];
    std::size_t a = 0, b = 0;
    double v = 0.0;
    if (const Isrc* s = d.get_if<Isrc>()) {
      a = s->a;
      b = s->b;
      v = s->i;
    } else if (const Noise* w = d.get_if<Noise>()) {
      a = w->a;
      b = w->b;
      v = w->x;
    } else {
      continue;
    }
    if (a != 0) f[a - 1] -= sign * v;
    if (b != 0) f[b - 1] += sign * v;
  }
}

// Ground reads as 0 V, so the callers can pass any terminal without testing for node 0.
double node_v(std::span<const double> x, std::size_t k) { return k == 0 ? 0.0 : x[k - 1]; }

}  // namespace

// Writes the region of every OpAmp2 at the present x into region_key, in device order, and returns
// whether it equals the key of the current factors. A false result still leaves a complete key,
// which cache_lookup searches for and factor copies into factored_key.
bool Block::fill_region_key() {
  std::int8_t* key = region_key.data();
  const std::int8_t* had = factored_key.data();
  const bool sized = region_key.size() == factored_key.size();
  if (cache_capacity > 0) {
    const Device* devices = system.devices.data();
    const std::size_t* opamps = opamp2_devices.data();
    const std::size_t count = opamp2_devices.size();
    // Starting from the size comparison also guards the read of had[k]: with unequal sizes same is
    // false from the start and the short-circuit below never touches factored_key.
    bool same = sized;
    for (std::size_t k = 0; k < count; ++k) {
      const std::int8_t c = opamp2_region(*devices[opamps[k]].get_if<OpAmp2>(), x);
      // The loop does not stop at the first difference, because the rest of the key is needed for
      // the cache search.
      key[k] = c;
      same = same && c == had[k];
    }
    return same;
  }
  std::size_t k = 0;
  for (const Device& d : system.devices) {
    if (const OpAmp2* a = d.get_if<OpAmp2>()) key[k++] = opamp2_region(*a, x);
  }
  return sized && std::equal(region_key.begin(), region_key.end(), factored_key.begin());
}

// Searches the filled slots for region_key and, on a hit, exchanges that slot with the current
// set. With A current and B in slot 2, a search for B makes B current and leaves A in slot 2. The
// current set must hold valid factors on entry, since it becomes a cache entry; newton checks this
// before the call.
bool Block::cache_lookup() {
  const bool packed = packed_cache() && region_key.size() <= kMaxPackedCodes;
  const std::uint64_t want = packed ? pack_region_key(region_key) : 0;
  for (std::size_t j = 0; j < cache_filled; ++j) {
    TopologyEntry& slot = topology_cache[j];
    const bool hit = packed ? packed_keys[j] == want
                            : (slot.key.size() == region_key.size() &&
                               std::equal(slot.key.begin(), slot.key.end(), region_key.begin()));
    if (!hit) continue;
    // All five members describe one topology and must move together; leaving one behind would pair
    // the factors of one topology with the solution columns of another.
    std::swap(factored_key, slot.key);
    std::swap(factors, slot.factors);
    std::swap(const_rhs, slot.const_rhs);
    std::swap(solve_base, slot.base);
    std::swap(solve_per_source, slot.per_source);
    // The slot now holds the topology that was current, so its packed key has to be made again
    // from the swapped key.
    if (packed) packed_keys[j] = pack_region_key(slot.key);
    ++cache_hits;
    return true;
  }
  return false;
}

// Parks the current set in a slot: free slots first, then the slots in turn through cache_next.
// The current members receive the slot's old buffers, whose contents no longer count; factor calls
// this just before it fills them with the new topology.
void Block::cache_store() {
  std::size_t j = 0;
  if (cache_filled < cache_capacity) {
    j = cache_filled++;
  } else {
    j = cache_next;
    cache_next = (cache_next + 1) % cache_capacity;
  }
  TopologyEntry& slot = topology_cache[j];
  std::swap(factored_key, slot.key);
  std::swap(factors, slot.factors);
  std::swap(const_rhs, slot.const_rhs);
  std::swap(solve_base, slot.base);
  std::swap(solve_per_source, slot.per_source);
  if (packed_cache() && slot.key.size() <= kMaxPackedCodes) packed_keys[j] = pack_region_key(slot.key);
  ++cache_stores;
}

namespace {

// The value a source device drives: an Isrc's current, a Noise device's present value.
double source_value(const Device& d) {
  if (const Isrc* s = d.get_if<Isrc>()) return s->i;
  if (const Noise* w = d.get_if<Noise>()) return w->x;
  return 0.0;
}

}  // namespace

// The solution is linear in the sources: base from -const_rhs alone, column k from source k
// alone (its current leaving node a and entering node b), each through the factors and
// mapped back through the order lists. Stored as solution_kernel.h reads them.
void Block::prepare_source_solves() {
  // Needs factors and const_rhs of the same topology, and uses workspace.res as scratch, so any
  // step still held there must be taken out first.
  const std::size_t n = system.n;
  const std::size_t k = source_devices.size();
  if (!workspace.lu || solve_base.size() != lanes::padded(n) || solve_per_source.size() != lanes::padded(n) * k) {
    return;
  }
  const FixedLu& lu = *workspace.lu;
  std::vector<double>& f = workspace.res;
  for (std::size_t i = 0; i < n; ++i) f[i] = -const_rhs[i];
  factors.apply(f);
  // The factors leave the solution in elimination order: entry col_order[i] of f is the value of
  // unknown row_order[i].
  for (std::size_t i = 0; i < n; ++i) solve_base[lu.row_order[i]] = f[lu.col_order[i]];
  for (std::size_t j = 0; j < k; ++j) {
    const Device& d = system.devices[source_devices[j]];
    std::size_t a = 0, b = 0;
    if (const Isrc* s = d.get_if<Isrc>()) {
      a = s->a;
      b = s->b;
    } else if (const Noise* w = d.get_if<Noise>()) {
      a = w->a;
      b = w->b;
    }
    std::fill(f.begin(), f.end(), 0.0);
    // The residual holds -value at a and +value at b. Moving it to the right-hand side flips both
    // signs, so a unit source gives +1 at a and -1 at b.
    if (a != 0) f[a - 1] += 1.0;
    if (b != 0) f[b - 1] -= 1.0;
    factors.apply(f);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t r = lu.row_order[i];
      // Columns are padded(n) apart, not n, so each one starts on a lane boundary of the layout
      // the kernel reads.
      solve_per_source[j * lanes::padded(n) + r] = f[lu.col_order[i]];
    }
  }
}

// Computes the step from the prepared base and source columns without changing x. The return value
// says only that a step exists; exact_topology says whether the regions at the trial point still
// match, and so whether the step is the solution of the right linear system.
bool Block::fast_solve() {
  if (!workspace.lu) return false;
  const std::size_t n = system.n;
  const std::size_t m = source_devices.size();
  // Each source value twice, as a pair of lanes.
  const Device* devices = system.devices.data();
  const std::size_t* sources = source_devices.data();
  double* values2 = source_values.data();
  for (std::size_t j = 0; j < m; ++j) {
    const double s = source_value(devices[sources[j]]);
    values2[2 * j] = s;
    values2[2 * j + 1] = s;
  }
  // The solution of this topology, base + per_source · values; the step dx leads there and
  // the trial point x + dx is built in the workspace's trial buffer. The region of every
  // OpAmp2 at x + dx is then checked against the key the factors were made for.
  fast_step_within = solution_kernel::solve(solve_base.data(), solve_per_source.data(), source_values.data(), m,
                                            {.x = x.data(),
                                             .dx = workspace.scratch.data(),
                                             .trial = workspace.trial.data(),
                                             .n = n,
                                             .limit = single_step_max});
  ++fast_solves;
  // A linear block has no regions that could change, so its one set of factors holds at every
  // trial point.
  if (linear) {
    exact_topology = true;
    return true;
  }
  bool same = true;
  const std::span<const double> trial(workspace.trial);
  if (cache_capacity > 0) {
    const std::size_t* opamps = opamp2_devices.data();
    const std::int8_t* key = factored_key.data();
    // Here the regions are only compared and not stored, so the first difference can end the loop.
    for (std::size_t k = 0; k < opamp2_devices.size() && same; ++k) {
      same = opamp2_region(*devices[opamps[k]].get_if<OpAmp2>(), trial) == key[k];
    }
  } else {
    std::size_t k = 0;
    for (const Device& d : system.devices) {
      if (const OpAmp2* a = d.get_if<OpAmp2>()) {
        if (opamp2_region(*a, trial) != factored_key[k++]) same = false;
      }
    }
  }
  exact_topology = same;
  return true;
}

// Recovers c from res = J x + c + s, so jac and res must be freshly assembled at the present x,
// before res is negated and the solver overwrites both. With J = 2, x = 3, res = 7 and a source of
// 1 leaving -1 in the residual, res - J x is 1, and taking the source out gives c = 2.
void Block::compute_const_rhs() {
  const std::size_t n = system.n;
  const std::vector<double>& jac = workspace.jac;
  const std::vector<double>& res = workspace.res;
  // The row lists of the pattern are used only with a fully set up cache and no recorded LU
  // failure; otherwise each row is summed over all n columns.
  const bool sparse = fast_path && !linear && cache_capacity > 0 && topology_cache.size() == cache_capacity &&
                      pattern_rows.size() == n + 1 && workspace.lu_failures == 0;
  for (std::size_t i = 0; i < n; ++i) {
    double s = 0.0;
    bool dense = !sparse;
    if (sparse) {
      for (std::size_t p = pattern_rows[i]; p < pattern_rows[i + 1]; ++p) {
        s += jac[i * n + pattern_cols[p]] * x[pattern_cols[p]];
      }
      // A sparse result of exactly zero, of either sign, is computed again over the full row. A
      // NaN does not compare equal to zero and keeps the sparse sum.
      if (res[i] - s == 0.0) dense = true;
    }
    if (dense) {
      s = 0.0;
      for (std::size_t j = 0; j < n; ++j) s += jac[i * n + j] * x[j];
    }
    const_rhs[i] = res[i] - s;
  }
  // With the sources removed, c depends on the topology alone, so a new source value needs no new
  // factorisation.
  add_sources(system, source_devices, const_rhs, -1.0);
}

// Puts the LU result, left in res in elimination order, into workspace.scratch by unknown. That is
// where fast_solve writes its dx too, so both paths deliver the step in the same place.
void Block::solution_step_from_res() {
  const FixedLu& lu = *workspace.lu;
  for (std::size_t i = 0; i < lu.n; ++i) workspace.scratch[lu.row_order[i]] = workspace.res[lu.col_order[i]];
}

// Compares the voltage across a and b, not the node voltages: if both nodes rise by 1 V the change
// is 0. A NaN fails the comparison and so prevents reuse.
bool Block::voltage_change_below(std::size_t a, std::size_t b) const {
  return std::fabs((node_v(x, a) - node_v(x, b)) - (node_v(x_factored, a) - node_v(x_factored, b))) <
         jacobian_reuse_tol;
}

// Polarity -1 turns the junction round for PNP. Below 0.3 V forward the junction hardly conducts,
// so a move from -2 V to -10 V passes here although voltage_change_below would refuse it.
bool Block::junction_off_in_both(double polarity, std::size_t a, std::size_t b) const {
  return polarity * (node_v(x, a) - node_v(x, b)) < 0.3 &&
         polarity * (node_v(x_factored, a) - node_v(x_factored, b)) < 0.3;
}

// Every nonlinear device must accept the old Jacobian; the first that does not ends the check.
// x_factored has to hold the point of a valid factorisation, which factor tests before calling.
bool Block::jacobian_reusable() const {
  for (std::size_t i : nonlinear) {
    const Device& d = system.devices[i];
    bool ok = false;
    switch (d.tag()) {
      case DeviceTag::Diode:
      case DeviceTag::DiodeRs: {
        const auto [a, k] = diode_terminals(d);
        ok = voltage_change_below(a, k) ||
             (node_v(x, a) - node_v(x, k) < 0.3 && node_v(x_factored, a) - node_v(x_factored, k) < 0.3);
        break;
      }
      case DeviceTag::Bjt: {
        const Bjt& q = *d.get_if<Bjt>();
        const double pol = q.npn ? 1.0 : -1.0;
        ok = (voltage_change_below(q.b, q.e) || junction_off_in_both(pol, q.b, q.e)) &&
             (voltage_change_below(q.b, q.c) || junction_off_in_both(pol, q.b, q.c));
        break;
      }
      case DeviceTag::Pmos:
      case DeviceTag::Njfet: {
        const auto [dd, g, s] = fet_terminals(d);
        // The drain-source voltage may move 50 times as far as the gate-source voltage: with a
        // tolerance of 0.001 V, up to 0.05 V.
        ok = voltage_change_below(g, s) &&
             std::fabs((node_v(x, dd) - node_v(x, s)) - (node_v(x_factored, dd) - node_v(x_factored, s))) <
                 50.0 * jacobian_reuse_tol;
        break;
      }
      case DeviceTag::OpAmp: {
        const OpAmp& a = *d.get_if<OpAmp>();
        ok = voltage_change_below(a.p, a.m);
        break;
      }
      case DeviceTag::OpAmp2: {
        const OpAmp2& a = *d.get_if<OpAmp2>();
        ok = voltage_change_below(a.p, a.m);
        break;
      }
      // A device kind without a rule leaves ok false and so forces a new factorisation.
      default: break;
    }
    if (!ok) return false;
  }
  return true;
}

void Block::assemble() {
  if (linear_part_on && !fast_path) {
    // The linear part is prepared once an earlier assembly has filled the pattern, so the first
    // call goes through the full assembly below.
    if (!linear_part_ready && !workspace.pattern.empty()) prepare_linear_part();
    // The stored linear values hold for the full-step companion conductances. Whether those are in
    // place is read from the first reactive item: its R must carry exactly the g recorded there,
    // which a sub-step factor above 1 changes. Item device numbers start at 1.
    const bool full_step = reactive.empty() || [&] {
      const R* r = system.devices[reactive.front().device - 1].get_if<R>();
      return r != nullptr && r->g == reactive.front().g;
    }();
    if (linear_part_on && linear_part_ready && full_step) {
      std::vector<double>& jac = workspace.jac;
      std::vector<double>& res = workspace.res;
      const std::vector<std::size_t>& pat = workspace.pattern;
      // The Jacobian entries are overwritten with the linear values and res with the linear rows
      // times x. This must come before the device stamps, which build on both.
      for (std::size_t p = 0; p < pat.size(); ++p) jac[pat[p]] = linear_values[p];
      for (std::size_t i = 0; i < system.n; ++i) {
        double acc = 0.0;
        for (std::size_t e = linear_rows[i]; e < linear_rows[i + 1]; ++e) acc += linear_coefs[e] * x[linear_cols[e]];
        res[i] = acc;
      }
      stamp_devices_plain(system, x, 1.0, jac, res);
      return;
    }
  }
  assemble_with_pattern(system, x, 1.0, workspace.jac, workspace.res, workspace.pattern);
}

// Factors the Jacobian at x, or reuses an earlier factorisation, and leaves the Newton step in
// workspace.scratch. On the fast path newton must have filled region_key first, unless the block
// is linear.
bool Block::factor() {
  const bool cached = fast_path && !linear && cache_capacity > 0 && topology_cache.size() == cache_capacity;
  // The outgoing topology has to be parked before assembly and factorisation overwrite const_rhs
  // and the factors.
  if (cached && factors_valid) cache_store();
  const bool reuse_mode = reuse_on && !fast_path;
  // With max_jacobian_reuses at 3, one factorisation serves three further steps and the fourth
  // factors again. The device check comes last, as it is the costly one and needs a valid
  // x_factored.
  const bool reuse = reuse_mode && factorization_valid && reuse_run < max_jacobian_reuses && jacobian_reusable();
  assemble();
  if (fast_path) compute_const_rhs();
  // Newton solves J dx = -res. The sign changes only after compute_const_rhs, which needs the
  // residual as assembled.
  for (double& v : workspace.res) v = -v;
  if (!workspace.lu) return false;
  if (reuse) {
    // The residual is fresh and only the slopes are old, so reuse can slow convergence but does
    // not move the solution.
    workspace.lu->resolve(saved_jm, workspace.res);
    ++reuse_run;
    ++reuses;
    solution_step_from_res();
    return true;
  }
  // After a failed pivot neither kind of stored factorisation may be used, so the next call
  // factors again.
  if (workspace.lu->solve(workspace.jac, workspace.res) == LuStatus::SmallPivot) {
    factors_valid = false;
    factorization_valid = false;
    return false;
  }
  if (reuse_mode) {
    // The solver leaves its factors in jac. Swapping keeps them for resolve without a copy and
    // gives the next assembly the other buffer.
    std::swap(workspace.jac, saved_jm);
    x_factored.assign(x.begin(), x.end());
    factorization_valid = true;
    reuse_run = 0;
  }
  if (fast_path) {
    ++refactorizations;
    workspace.lu->factors_into(workspace.jac, factors);
    std::copy(region_key.begin(), region_key.end(), factored_key.begin());
    // A NaN or infinity in c would spread to every later fast solve. The step of this call is
    // still delivered, but the next call factors anew.
    factors_valid = std::all_of(const_rhs.begin(), const_rhs.end(), [](double v) { return std::isfinite(v); });
  }
  // Must precede prepare_source_solves, which overwrites workspace.res.
  solution_step_from_res();
  if (fast_path && factors_valid) prepare_source_solves();
  return true;
}

// One Newton step on the port voltages alone. The step stays in the workspace in port order;
// neither x nor the internal nodes are updated here.
bool Block::reduced_newton(bool count) {
  BlockReduction& red = *reduction;
  reduced_gather(red, x);
  const bool dedicated = port_newton_applies(red, workspace);
  if (dedicated) {
    port_sources(red, system);
  } else {
    reduced_sources(red, system);
  }
  if (count) {
    ++workspace.iterations;
    workspace.evals += 2;
  }
  // The dedicated port solve replaces assembly and LU; the lines below do the same step for
  // reductions it does not cover.
  if (dedicated) return port_single_step(red, workspace);
  assemble_with_pattern(red.system, red.reduced_x, 1.0, workspace.jac, workspace.res, workspace.pattern);
  for (double& v : workspace.res) v = -v;
  if (!workspace.lu) return false;
  if (workspace.lu->solve(workspace.jac, workspace.res) == LuStatus::SmallPivot) return false;
  solution_step_from_res();
  return true;
}

bool Block::newton(bool count) {
  // Cleared first, since only fast_solve sets these flags and a factored step must not inherit the
  // result of an earlier fast one.
  exact_topology = false;
  fast_step_within = false;
  if (reduction) return reduced_newton(count);
  const auto counted = [&] {
    if (count) {
      ++workspace.iterations;
      workspace.evals += 2;
    }
  };
  if (fast_path && linear) {
    counted();
    return factors_valid ? fast_solve() : factor();
  }
  if (fast_path) {
    // Evaluated on its own line so that the key is filled even when the factors are invalid;
    // factor needs it then as well.
    const bool same_key = fill_region_key();
    if (factors_valid && same_key) {
      counted();
      return fast_solve();
    }
    // Leaving topology A for an unseen B misses here, and factor parks A and factors B. On the
    // return to A the lookup hits and swaps the two without assembly.
    if (cache_capacity > 0 && factors_valid && cache_lookup()) {
      counted();
      return fast_solve();
    }
  }
  counted();
  return factor();
}

// Solves to convergence with the companions set for factor_k, unlike newton, which takes one step.
// The companions must be set first, because both the reduced and the full system are built from
// them.
bool Block::newton_substeps(std::uint64_t factor_k, std::uint64_t limit) {
  companions::prepare_substep(system.devices, reactive, factor_k, [this](std::size_t k) { set_substep_factor(k); });
  if (reduction) {
    BlockReduction& red = *reduction;
    reduced_gather(red, x);
    NewtonResult r;
    if (port_newton_applies(red, workspace)) {
      port_sources(red, system);
      r = port_line_search(red, workspace, static_cast<std::size_t>(limit), single_step_max);
    } else {
      reduced_sources(red, system);
      r = newton_solve_line_search(red.system, red.reduced_x, 1.0, static_cast<std::size_t>(limit), single_step_max,
                                   workspace);
    }
    // The internal voltages are recovered from the ports even when the search did not converge, so
    // x is always one consistent point.
    port_scatter(red, x);
    return r.converged();
  }
  const NewtonResult r = newton_solve_line_search(system, x, 1.0, static_cast<std::size_t>(limit), single_step_max,
                                                  workspace);
  return r.converged();
}

}  // namespace solver
