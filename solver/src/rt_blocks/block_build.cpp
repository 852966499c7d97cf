// Block build and the preparation routines that run on a built block.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/src/fatal.h"
#include "solver/src/mna/assembly.h"
#include "solver/src/mna/fixed_lu.h"
#include "solver/src/mna/stamp.h"
#include "solver/src/mna/stamp_positions.h"
#include "solver/src/rt_blocks/block.h"
#include "solver/src/rt_blocks/block_reduction.h"
#include "solver/src/rt_blocks/companions.h"
#include "solver/src/rt_blocks/device_classes.h"
#include "solver/src/rt_blocks/fast_path_switch.h"
#include "solver/src/rt_blocks/lanes.h"

namespace solver {
namespace {

// Seed of the device-noise generator: (n * 0xd1b54a32d192ed03) xor kNoiseMix, the product
// wrapping. kNoiseMix is the fractional part of the golden ratio in 64 bits (the splitmix64
// increment), so a block with n = 0 still starts from a nonzero state.
constexpr std::uint64_t kNoiseMul = 0xd1b54a32d192ed03ULL;
constexpr std::uint64_t kNoiseMix = 0x9e3779b97f4a7c15ULL;

// Stands in, in the matrix the LU program is made from, for a position some solution can stamp
// but the operating point leaves at zero: it puts the position into the structure while
// leaving the trial elimination (and so the pivot floor) practically unchanged.
constexpr double kStructuralMark = std::numeric_limits<double>::min();

double node_v(std::span<const double> x, std::size_t k) { return k == 0 ? 0.0 : x[k - 1]; }

void check_node(std::size_t node, std::size_t n, const char* what) {
  if (node > n) base::fatal(std::string("Block::build: ") + what + " node beyond the block");
}

}  // namespace

base::Result<Block> Block::build(std::size_t n, std::vector<Device> devices, std::vector<CapacitorItem> capacitors,
                                 const std::vector<std::pair<std::size_t, double>>& drives, std::vector<double> x0,
                                 double dt, double theta, bool sw_topology, bool reduce) {
  if (x0.size() != n) base::fatal("Block::build: operating point of the wrong length");
  Block b;
  // 1. Companions.
  for (const CapacitorItem& c : capacitors) {
    check_node(c.a, n, "capacitor");
    check_node(c.b, n, "capacitor");
    const double g = c.c / (dt * theta);
    const double h = g * (node_v(x0, c.a) - node_v(x0, c.b));
    devices.push_back(R{.a = c.a, .b = c.b, .g = g});
    b.reactive.push_back({.device = devices.size(), .a = c.a, .b = c.b, .g = g, .h = h});
    devices.push_back(Isrc{.a = c.a, .b = c.b, .i = h});
  }
  // 2. Drives.
  for (const auto& [node, scale] : drives) {
    check_node(node, n, "drive");
    const double v = node_v(x0, node);
    b.input_sources.push_back({.device = devices.size(), .scale = scale});
    devices.push_back(Isrc{.a = node, .b = 0, .i = v * scale});
    b.input_now.push_back(v);
  }
  b.input_prev = b.input_now;
  // 3.-5. Classification.
  b.linear = std::all_of(devices.begin(), devices.end(), device_is_linear);
  if (reduce && sw_topology) return base::err("redukcia bloku nejde spolu s kontrolou topológie (`sw_topology`)");
  b.fast_path = sw_topology && !reduce && std::all_of(devices.begin(), devices.end(), device_allows_fast_path) &&
                fast_path_allowed();
  // 6. OpAmp2 count and the fast path's variable right-hand side.
  std::size_t k2 = 0;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const DeviceTag t = devices[i].tag();
    if (t == DeviceTag::OpAmp2) ++k2;
    if (t == DeviceTag::Isrc || t == DeviceTag::Noise) b.source_devices.push_back(i);
  }
  // 7. The system.
  b.system = MnaSystem(std::move(devices), n);
  // 8. Reduction to the ports; without one the solved system is the block's own at x0.
  if (reduce && !b.linear) {
    base::Result<std::optional<BlockReduction>> red = build_reduction(b.system, b.reactive, x0);
    PELM_TRY(red);
    b.reduction = std::move(red).take();
  }
  const MnaSystem& solved = b.reduction ? b.reduction->system : b.system;
  const std::span<const double> x_solved = b.reduction ? std::span<const double>(b.reduction->reduced_x) : x0;
  const std::size_t size = solved.n;
  // 9. Workspace.
  b.workspace = NrWorkspace::create(size);
  b.workspace.tol = 1e-5;
  b.workspace.limit = true;
  // 10. Linearisation at the operating point.
  init_limit_memory(solved.devices, x_solved, b.workspace.limit_memory);
  std::vector<double> jac(size * size, 0.0);
  std::vector<double> res(size, 0.0);
  stamp_devices(solved, x_solved, nullptr, 1.0, jac, res);
  // The program must cover every position any solution can stamp, not only the nonzeros at
  // the operating point: an op-amp railed at rest stamps neither its input stage nor its
  // output's dependence on x, and would otherwise lose those entries for good.
  for (std::size_t p : stamp_positions(solved)) {
    if (jac[p] == 0.0) jac[p] = kStructuralMark;
  }
  // 11.-12. The fixed LU program.
  std::optional<FixedLu> lu = FixedLu::create(jac, size);
  if (!lu) return base::err("FixedLu: singulárny Jacobián bloku");
  b.workspace.install_lu(std::move(*lu), jac);
  // 13. Nonlinear devices.
  b.nonlinear = nonlinear_devices(b.system.devices);
  // 14. The record at rest.
  b.x = std::move(x0);
  b.x_prev2 = b.x;
  b.x_prev = b.x;
  b.x_init = b.x;
  b.x_start = b.x;
  b.x_walk_saved.assign(n, 0.0);
  b.saved_histories.assign(b.reactive.size(), 0.0);
  b.factored_key.assign(k2, 0);
  b.region_key.assign(k2, 0);
  b.saved_jm.assign(n * n, 0.0);
  b.const_rhs.assign(n, 0.0);
  b.solve_base.assign(lanes::padded(n), 0.0);
  b.solve_per_source.assign(lanes::padded(n) * b.source_devices.size(), 0.0);
  b.source_values.assign(2 * b.source_devices.size(), 0.0);
  // Room for what the reuse and constant-part modes fill during a step (the lists stay empty).
  b.x_factored.reserve(n);
  if (!b.reduction) {
    b.linear_values.reserve(b.workspace.pattern.size());
    b.linear_rows.reserve(n + 1);
    b.linear_cols.reserve(n * n);
    b.linear_coefs.reserve(n * n);
    b.linear_dense.reserve(n * n);
  }
  b.noise_state = (static_cast<std::uint64_t>(n) * kNoiseMul) ^ kNoiseMix;
  b.dt = dt;
  b.theta = theta;
  b.sw_topology = sw_topology;
  return b;
}

void Block::prepare_linear_part() {
  if (reduction) {
    linear_part_on = false;
    return;
  }
  const std::size_t n = system.n;
  linear_conductance_matrix(system, linear_dense);
  const std::vector<double>& g = linear_dense;
  std::size_t nonzero = 0;
  for (double v : g) nonzero += (v != 0.0) ? 1 : 0;  // NaN counts as nonzero
  std::size_t on_pattern = 0;
  for (std::size_t p : workspace.pattern) on_pattern += (g[p] != 0.0) ? 1 : 0;
  if (nonzero != on_pattern) {
    linear_part_on = false;
    return;
  }
  linear_values.clear();
  for (std::size_t p : workspace.pattern) linear_values.push_back(g[p]);
  linear_rows.assign(1, 0);
  linear_cols.clear();
  linear_coefs.clear();
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t k = 0; k < n; ++k) {
      if (g[j * n + k] != 0.0) {
        linear_cols.push_back(static_cast<std::uint32_t>(k));
        linear_coefs.push_back(g[j * n + k]);
      }
    }
    linear_rows.push_back(linear_cols.size());
  }
  linear_part_ready = true;
}

void Block::prepare_jacobian_pattern() {
  pattern_rows.clear();
  pattern_cols.clear();
  const std::vector<std::size_t>& pat = workspace.pattern;
  if (pat.empty()) return;
  const std::size_t n = workspace.size();  // the solved size: the port count of a reduced block
  std::size_t cur = 0;
  for (std::size_t j = 0; j < n; ++j) {
    pattern_rows.push_back(pattern_cols.size());
    while (cur < pat.size() && pat[cur] / n == j) {
      pattern_cols.push_back(static_cast<std::uint32_t>(pat[cur] % n));
      ++cur;
    }
  }
  pattern_rows.push_back(pattern_cols.size());
}

void Block::set_substep_factor(std::size_t k) {
  companions::set_substep_factor(system.devices, reactive, x, theta, k);
  if (reduction) reduction->current_set = static_cast<std::size_t>(std::min(std::countr_zero(k), 3));
}

void Block::init_topology_cache(std::size_t capacity) {
  cache_capacity = capacity;
  cache_filled = 0;
  cache_next = 0;
  topology_cache.clear();
  opamp2_devices.clear();
  for (std::size_t i = 0; i < system.devices.size(); ++i) {
    if (system.devices[i].tag() == DeviceTag::OpAmp2) opamp2_devices.push_back(i);
  }
  if (capacity == 0) return;
  if (!workspace.lu) {
    cache_capacity = 0;
    return;
  }
  const FixedLuStats st = workspace.lu->stats();
  topology_cache.reserve(capacity);
  for (std::size_t j = 0; j < capacity; ++j) {
    topology_cache.push_back({std::vector<std::int8_t>(factored_key.size(), 0),
                              LuFactors::with_capacity(st.l_entries, st.n, st.u_entries),
                              std::vector<double>(system.n, 0.0), std::vector<double>(lanes::padded(system.n), 0.0),
                              std::vector<double>(lanes::padded(system.n) * source_devices.size(), 0.0)});
  }
  // The current factors keep their values: they came from the factored Jacobian, which is
  // not kept (saved_jm holds a factored matrix only in the reuse mode).
  factors.l.reserve(st.l_entries);
  factors.steps.reserve(st.n);
  factors.u.reserve(st.u_entries);
  packed_keys.clear();
  if (factored_key.size() <= kMaxPackedCodes) packed_keys.assign(capacity, 0);
  prepare_jacobian_pattern();
}

}  // namespace solver
