#include "solver/src/lib/transient_step.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/src/numfmt.h"
#include "solver/src/mna/assembly.h"
#include "solver/src/mna/mna_system.h"
#include "solver/src/mna/operating_point.h"

namespace solver {

namespace {

// The inputs are driven through 100 Ω as Norton sources.
constexpr double kInputR = 100.0;
constexpr std::size_t kMaxIterations = 120;
// Halving stops at h / 2^6.
constexpr unsigned kMaxDepth = 6;

double at(std::span<const double> x, std::size_t node) { return node == 0 ? 0.0 : x[node - 1]; }

base::Status check_step(double h) {
  if (std::isfinite(h) && h > 0.0) return {};
  return base::err("transient krok: neplatná dĺžka kroku " + base::fmt_display(h));
}

// The start's devices with the two input sources and one companion per capacitor: conductance
// g = factor·C and history g·(va − vb) + i, voltages from x, i from currents (none: 0).
MnaSystem companion_system(const TransientStart& s, std::span<const double> x, double u1, double u2, double factor,
                           const std::vector<double>* currents) {
  std::vector<Device> devices = s.devices;
  devices.push_back(Isrc{.a = s.input1_node, .b = 0, .i = u1 / kInputR});
  devices.push_back(Isrc{.a = s.input2_node, .b = 0, .i = u2 / kInputR});
  for (std::size_t k = 0; k < s.capacitors.size(); ++k) {
    const CapacitorItem& c = s.capacitors[k];
    const double g = factor * c.c;
    const double i = currents != nullptr && k < currents->size() ? (*currents)[k] : 0.0;
    devices.push_back(R{.a = c.a, .b = c.b, .g = g});
    devices.push_back(Isrc{.a = c.a, .b = c.b, .i = g * (at(x, c.a) - at(x, c.b)) + i});
  }
  // The start's x has one entry per unknown of the compiled circuit (nodes added to the circuit
  // later have no device).
  return MnaSystem(std::move(devices), s.x.size());
}

// One step of h from x (replaced on success), halved on failure.
base::Status step_from(const TransientStart& s, std::vector<double>& x, double u1, double u2, double h,
                       unsigned depth) {
  const MnaSystem sys = companion_system(s, x, u1, u2, 1.0 / h, nullptr);
  base::Result<std::vector<double>> next = dc_solve(sys, x, kMaxIterations);
  if (next.ok()) {
    x = std::move(next).take();
    return {};
  }
  if (depth >= kMaxDepth) return base::err("transient krok nekonverguje: " + next.error());
  PELM_TRY(step_from(s, x, u1, u2, h / 2.0, depth + 1));
  return step_from(s, x, u1, u2, h / 2.0, depth + 1);
}

std::vector<std::string> node_names(const Circuit* circuit, std::size_t n) {
  std::vector<std::string> names(n + 1);
  if (circuit == nullptr) return names;
  for (const auto& [name, node] : circuit->nodes) {
    if (node <= n) names[node] = name;
  }
  return names;
}

}  // namespace

base::Status transient_step(TransientStart& start, double u1, double u2, double h, unsigned depth) {
  PELM_TRY(check_step(h));
  std::vector<double> x = start.x;
  PELM_TRY(step_from(start, x, u1, u2, h, depth));
  start.x = std::move(x);
  return {};
}

base::Status transient_step_single(TransientStart& start, double value) {
  return transient_step(start, value, 0.0, start.dt, 0);
}

base::Status transient_step_differential(TransientStart& start, double v) {
  return transient_step(start, 0.5 * v, -0.5 * v, start.dt, 0);
}

void debug_step(const TransientStart& start, double value) {
  if (const base::Status ok = check_step(start.dt); !ok.ok()) {
    std::fputs(("debug_step: " + ok.error() + "\n").c_str(), stdout);
    return;
  }
  const MnaSystem sys = companion_system(start, start.x, value, 0.0, 2.0 / start.dt, &start.cap_currents);
  const base::Result<std::vector<double>> next = dc_solve(sys, start.x, kMaxIterations);
  if (next.ok()) {
    std::fputs("debug_step: OK\n", stdout);
    return;
  }
  std::string out = "debug_step: " + next.error() + "\n";
  const std::vector<double> f = residual_at(sys, start.x);
  std::vector<std::size_t> order(f.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  // A total order: NaN residuals first, then by decreasing magnitude, ties in node order.
  std::sort(order.begin(), order.end(), [&f](std::size_t a, std::size_t b) {
    const bool na = std::isnan(f[a]);
    const bool nb = std::isnan(f[b]);
    if (na != nb) return na;
    if (!na && std::fabs(f[a]) != std::fabs(f[b])) return std::fabs(f[a]) > std::fabs(f[b]);
    return a < b;
  });
  const std::vector<std::string> names = node_names(start.circuit, f.size());
  for (std::size_t i = 0; i < order.size() && i < 6; ++i) {
    const std::size_t k = order[i];
    const double v = k < start.x.size() ? start.x[k] : 0.0;
    out += "  uzol " + names[k + 1] + ": f=" + base::fmt_exp(f[k], 3) + " A, v=" + base::fmt_fixed(v, 3) + "\n";
  }
  std::fputs(out.c_str(), stdout);
}

}  // namespace solver
