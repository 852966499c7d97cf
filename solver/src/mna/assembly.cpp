/*
 * Prepares the Jacobian and residual for stamping, which adds into them and so needs cleared
 * buffers. The first assembly clears everything and records the non-zero positions; later ones
 * clear just those. Limited assembly uses the device memory once a pattern exists, and
 * init_limit_memory seeds that memory from a known solution.
 */
#include "solver/src/mna/assembly.h"

#include <algorithm>
#include <limits>

#include "base/src/fatal.h"
#include "solver/src/mna/detail/device_math.h"
#include "solver/src/mna/stamp.h"

namespace solver {

namespace {

// Ground has no entry in x, so node k sits at x[k - 1] and node 0 reads as 0 V.
double node_voltage(std::span<const double> x, std::size_t k) {
  if (k == 0) return 0.0;
  if (k > x.size()) base::fatal("init_limit_memory: device node beyond the solution");
  return x[k - 1];
}

// Zeroes the pattern entries of jac and all of res.
void clear_pattern(std::span<double> jac, std::span<double> res, const std::vector<std::size_t>& pattern) {
  for (const std::size_t p : pattern) {
    if (p >= jac.size()) base::fatal("assembly: pattern index outside the Jacobian");
    jac[p] = 0.0;
  }
  std::fill(res.begin(), res.end(), 0.0);
}

}  // namespace

void init_limit_memory(std::span<const Device> devices, std::span<const double> x, std::vector<double>& memory) {
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  memory.resize(devices.size(), kNone);
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const Device& d = devices[i];
    if (const auto* diode = d.get_if<Diode>()) {
      memory[i] = node_voltage(x, diode->a) - node_voltage(x, diode->k);
    } else if (const auto* op = d.get_if<OpAmp>()) {
      // With gain 1e5, 1 mV between the inputs and vmax 10 the entry is 100 / 10 = 10.
      memory[i] = op->gain * (node_voltage(x, op->p) - node_voltage(x, op->m)) / op->vmax;
    } else {
      memory[i] = kNone;
    }
  }
}

void assemble_with_pattern(const MnaSystem& sys, std::span<const double> x, double lambda, std::span<double> jac,
                           std::span<double> res, std::vector<std::size_t>& pattern) {
  // An empty pattern is the request to record. The caller has to empty it when the set of non-zero
  // entries changes, since nothing here extends a recorded one.
  if (!pattern.empty()) {
    clear_pattern(jac, res, pattern);
    (void)stamp_devices(sys, x, nullptr, lambda, jac, res);
    return;
  }
  (void)assemble_full(sys, x, lambda, jac, res);
  for (std::size_t p = 0; p < jac.size(); ++p) {
    // Written as a negated comparison so that a NaN is recorded too and gets cleared next time.
    if (!(jac[p] == 0.0)) pattern.push_back(p);
  }
}

void linear_conductance_matrix(const MnaSystem& sys, std::vector<double>& out) {
  const std::size_t n = sys.n;
  out.assign(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) out[i * n + i] += detail::kGmin;
  auto add = [&](std::size_t r, std::size_t c, double g) {
    // Ground has no row or column, so a resistor from node 2 to ground adds only its g at (1, 1),
    // counted from 0.
    if (r == 0 || c == 0) return;
    if (r > n || c > n) base::fatal("linear_conductance_matrix: device node beyond the system's unknowns");
    out[(r - 1) * n + (c - 1)] += g;
  };
  // A resistor of 0.01 S between nodes 1 and 2 adds 0.01 to both diagonal entries and -0.01 to
  // both off-diagonal ones.
  for (const Device& d : sys.devices) {
    if (const auto* r = d.get_if<R>()) {
      add(r->a, r->a, r->g);
      add(r->b, r->b, r->g);
      add(r->a, r->b, -r->g);
      add(r->b, r->a, -r->g);
    }
  }
}

bool assemble_limited(const MnaSystem& sys, std::span<const double> x, std::vector<double>* memory, double lambda,
                      std::span<double> jac, std::span<double> res, std::vector<std::size_t>& pattern) {
  // Without a pattern the memory is neither read nor updated, so the recording assembly runs
  // unlimited even when a memory is passed.
  if (memory == nullptr || pattern.empty()) {
    assemble_with_pattern(sys, x, lambda, jac, res, pattern);
    return false;
  }
  clear_pattern(jac, res, pattern);
  return stamp_devices(sys, x, memory, lambda, jac, res);
}

bool assemble_full(const MnaSystem& sys, std::span<const double> x, double lambda, std::span<double> jac,
                   std::span<double> res) {
  std::fill(jac.begin(), jac.end(), 0.0);
  std::fill(res.begin(), res.end(), 0.0);
  return stamp_devices(sys, x, nullptr, lambda, jac, res);
}

std::vector<double> residual_at(const MnaSystem& sys, std::span<const double> x) {
  // Stamping writes a Jacobian as well, so one is allocated on each call and then dropped.
  std::vector<double> jac(sys.n * sys.n, 0.0);
  std::vector<double> res(sys.n, 0.0);
  (void)stamp_devices(sys, x, nullptr, 1.0, jac, res);
  return res;
}

}  // namespace solver
