// Node lookups and diagnostics of the single-system engine.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "solver/src/mna/assembly.h"
#include "solver/src/mna/stamp.h"
#include "solver/src/rt/rt_engine.h"
#include "solver/src/rt_blocks/companions.h"

namespace solver {

// Translates between node names, circuit node numbers and the solved unknowns, and measures the
// engine's assembly, solve and Jacobian. Names lead to circuit nodes through node_names, and
// node_map takes those to system numbers, where 0 is ground and unknown u sits at x[u - 1]. The
// lookups leave the engine as it is, but benchmark overwrites the workspace's Jacobian and
// residual, and check_jacobian drives the companion histories into the devices before it
// differentiates.
std::optional<std::size_t> RtEngine::node_index(std::string_view name) const {
  const auto it = node_names.find(std::string(name));
  if (it == node_names.end()) return std::nullopt;
  return it->second;
}

// With node_map {0, 1, kNotInSystem, 2}, node 3 reads x[1]. Ground, a node left out of the system
// and a number past the map all read 0.0, so a zero does not prove the node is solved.
double RtEngine::voltage_of(std::size_t k) const {
  if (k >= node_map.size()) return 0.0;
  const std::size_t u = node_map[k];
  return u == 0 || u == kNotInSystem ? 0.0 : x[u - 1];
}

double RtEngine::node_voltage(std::string_view name) const {
  const std::optional<std::size_t> k = node_index(name);
  return k ? voltage_of(*k) : 0.0;
}

std::string RtEngine::node_name(std::size_t k) const {
  const std::string* best = nullptr;
  for (const auto& [name, node] : node_names) {
    // Several names may share a node; taking the smallest makes the answer independent of the
    // map's iteration order.
    if (node == k && (best == nullptr || name < *best)) best = &name;
  }
  return best != nullptr ? *best : std::string();
}

std::string RtEngine::unknown_name(std::size_t k) const {
  const auto it = std::find(node_map.begin(), node_map.end(), k);
  if (it == node_map.end()) return {};
  return node_name(static_cast<std::size_t>(it - node_map.begin()));
}

bool RtEngine::is_finite() const {
  return std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); });
}

std::pair<std::size_t, double> RtEngine::largest_step() const {
  std::pair<std::size_t, double> best{0, 0.0};
  const std::vector<double>& dx = workspace.scratch;
  for (std::size_t i = 0; i < dx.size(); ++i) {
    const double a = std::fabs(dx[i]);
    // The index is 1-based, as unknown_name expects; {0, 0.0} means no entry exceeded zero. Ties
    // keep the first, and a NaN never compares greater.
    if (a > best.second) best = {i + 1, a};
  }
  return best;
}

SolverTiming RtEngine::benchmark(std::uint64_t count) {
  using Clock = std::chrono::steady_clock;
  const std::size_t n = system.n;
  SolverTiming t{.assembly_us = 0.0,
                 .solve_us = 0.0,
                 .unknowns = n,
                 .pattern_entries = workspace.pattern.size(),
                 .devices = system.devices.size()};
  if (count == 0) return t;
  const auto per_call_us = [count](Clock::duration d) {
    return std::chrono::duration<double>(d).count() / static_cast<double>(count) * 1e6;
  };
  Clock::time_point t0 = Clock::now();
  for (std::uint64_t i = 0; i < count; ++i) {
    // The last pass leaves the Jacobian and residual that the solve loop copies from.
    assemble_with_pattern(system, x, 1.0, workspace.jac, workspace.res, workspace.pattern);
  }
  t.assembly_us = per_call_us(Clock::now() - t0);
  if (workspace.lu) {
    std::vector<double> jm(n * n), f(n);
    t0 = Clock::now();
    for (std::uint64_t i = 0; i < count; ++i) {
      // Each solve starts from fresh copies, whose cost is included in solve_us.
      std::copy(workspace.jac.begin(), workspace.jac.end(), jm.begin());
      std::copy(workspace.res.begin(), workspace.res.end(), f.begin());
      (void)workspace.lu->solve(jm, f);
    }
    t.solve_us = per_call_us(Clock::now() - t0);
  }
  return t;
}

JacobianCheck check_jacobian(RtEngine& e) {
  const std::size_t n = e.system.n;
  companions::drive_histories(e.system.devices, e.reactive);
  std::vector<double> jac(n * n, 0.0), f(n, 0.0), jac2(n * n), f2(n), xp = e.x;
  stamp_devices(e.system, e.x, nullptr, 1.0, jac, f);
  JacobianCheck best;
  for (std::size_t i = 0; i < n; ++i) {
    // Relative step with a floor: x = 5 gives 6e-6, x = 0 still gives 1e-6.
    const double h = (std::fabs(e.x[i]) + 1.0) * 1e-6;
    xp[i] = e.x[i] + h;
    std::fill(jac2.begin(), jac2.end(), 0.0);
    std::fill(f2.begin(), f2.end(), 0.0);
    stamp_devices(e.system, xp, nullptr, 1.0, jac2, f2);
    xp[i] = e.x[i];
    for (std::size_t j = 0; j < n; ++j) {
      const double numeric = (f2[j] - f[j]) / h;
      // Row j is the equation, column i the perturbed unknown.
      const double analytic = jac[j * n + i];
      const double diff = std::fabs(numeric - analytic);
      if (!(diff > 1e-7)) continue;
      const double rel = diff / std::max({std::fabs(analytic), std::fabs(numeric), 1e-9});
      if (rel > best.max_rel_error) best = {rel, j + 1, i + 1, analytic, numeric};
    }
  }
  return best;
}

}  // namespace solver
