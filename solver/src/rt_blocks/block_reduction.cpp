// Reduction of a block to its ports and the per-sample routines of a reduced block.
#include "solver/src/rt_blocks/block_reduction.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/src/fatal.h"
#include "solver/src/mna/assembly.h"
#include "solver/src/mna/block_matrices.h"
#include "solver/src/rt_blocks/block.h"

namespace solver {
namespace {

constexpr double kFloor = 1e-9;
// Indexed like red.sets and current_set: set 2 holds the matrices for factor 4.
constexpr double kFactors[kSubstepSets] = {1.0, 2.0, 4.0, 8.0};

// Calls f on a reference to every node field of a port device; false for the kinds that stay
// in the linear part (R and the sources).
template <class D, class F>
bool port_nodes(D& d, F&& f) {
  // The references let one visitor serve two uses: build_reduction reads the nodes to mark ports,
  // and copy_port_device overwrites them with port positions.
  return std::visit(
      [&](auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, Diode> || std::is_same_v<K, DiodeRs>) {
          f(k.a), f(k.k);
          return true;
        } else if constexpr (std::is_same_v<K, NlCap>) {
          f(k.a), f(k.b);
          return true;
        } else if constexpr (std::is_same_v<K, Bjt>) {
          f(k.c), f(k.b), f(k.e);
          return true;
        } else if constexpr (std::is_same_v<K, Pmos> || std::is_same_v<K, Njfet>) {
          f(k.d), f(k.g), f(k.s);
          return true;
        } else if constexpr (std::is_same_v<K, OpAmp>) {
          f(k.p), f(k.m), f(k.o);
          return true;
        } else if constexpr (std::is_same_v<K, OpAmp2>) {
          f(k.p), f(k.m), f(k.x), f(k.o);
          return true;
        } else if constexpr (std::is_same_v<K, Gyr>) {
          f(k.a), f(k.b), f(k.c), f(k.d);
          return true;
        } else {
          // A kind that ends here must be an R or known to reduction_source; build_reduction would
          // otherwise put it in neither the linear part nor the reduced system.
          return false;
        }
      },
      d.kind);
}

// Gauss-Jordan inversion of the q * q left half of aug (q rows of 2q) into its right half,
// partial pivoting, the first row of largest magnitude on ties.
bool invert_in_place(std::vector<double>& aug, std::size_t q) {
  // eliminate returns true when no pivot passes the rule, hence the negation.
  return !eliminate<Sweep::GaussJordan, double>(aug, q, 2 * q, kSubstepInversePivot);
}

// The reduced system's copy of a port device: the block's device on port positions.
void copy_port_device(const BlockReduction& red, const Device& src, Device& dst) {
  // Copying the whole device first restores the block's node numbers, so repeated calls never
  // renumber twice. With ports {2, 5}, node 5 becomes 2, and ground stays 0.
  dst = src;
  port_nodes(dst, [&](std::size_t& k) { k = red.node_position[k]; });
}

const PortModel& port_of(const BlockReduction& red) {
  if (!red.system.port) base::fatal("port");
  return *red.system.port;
}

}  // namespace

// On false the outputs are left as they were, so callers set them to zero beforehand.
bool reduction_source(const Device& d, std::size_t& a, std::size_t& b, double& v) {
  if (const Isrc* s = d.get_if<Isrc>()) {
    a = s->a, b = s->b, v = s->i;
  } else if (const Noise* w = d.get_if<Noise>()) {
    a = w->a, b = w->b, v = w->x;
  } else if (const Noise1f* f = d.get_if<Noise1f>()) {
    a = f->a, b = f->b, v = f->x;
  } else {
    return false;
  }
  return true;
}

// Rebuilds Y from nothing for each factor, then inverts its internal part and derives K and S. A
// false return can leave some sets filled and others not, so the reduction must not be used then.
bool substep_matrices(BlockReduction& red, const MnaSystem& sys, const std::vector<ReactiveItem>& reactive) {
  const std::size_t n = sys.n, m = red.m, q = red.q;
  std::vector<double>& y = red.full_matrix;
  std::vector<double>& aug = red.augmented;
  for (std::size_t set = 0; set < kSubstepSets; ++set) {
    std::fill(y.begin(), y.end(), 0.0);
    for (std::size_t i = 0; i < sys.devices.size(); ++i) {
      const R* r = sys.devices[i].get_if<R>();
      // Companion resistors are left out here because the next loop adds them at their scaled
      // value; counting both would add the conductance twice. A companion of 0.5 enters set 2 as
      // 2.0.
      if (r != nullptr && red.companion[i] == 0) add_admittance(y, n, r->a, r->b, r->g);
    }
    for (const ReactiveItem& item : reactive) add_admittance(y, n, item.a, item.b, item.g * kFactors[set]);
    // The floor keeps an internal node with no other conductance from making a zero pivot.
    for (std::size_t k : red.internal) y[(k - 1) * n + (k - 1)] += kFloor;

    SubstepMatrices& s = red.sets[set];
    for (std::size_t i = 0; i < q; ++i) {
      const std::size_t ri = red.internal[i] - 1;
      for (std::size_t j = 0; j < q; ++j) {
        // Row i of aug holds Y_II on the left and the identity on the right, 2q entries in all;
        // the inversion turns the right half into the inverse.
        aug[i * 2 * q + j] = y[ri * n + (red.internal[j] - 1)];
        aug[i * 2 * q + q + j] = i == j ? 1.0 : 0.0;
      }
      for (std::size_t p = 0; p < m; ++p) s.coupling[i * m + p] = y[ri * n + (red.ports[p] - 1)];
    }
    if (!invert_in_place(aug, q)) return false;
    for (std::size_t i = 0; i < q; ++i) {
      for (std::size_t j = 0; j < q; ++j) s.inverse[i * q + j] = aug[i * 2 * q + q + j];
    }
    for (std::size_t p = 0; p < m; ++p) {
      const std::size_t rp = red.ports[p] - 1;
      for (std::size_t j = 0; j < q; ++j) {
        double acc = 0.0;
        // The projection must be complete for port p before its Schur row below, which reads it.
        for (std::size_t k = 0; k < q; ++k) acc += y[rp * n + (red.internal[k] - 1)] * s.inverse[k * q + j];
        s.projection[p * q + j] = acc;
      }
      for (std::size_t c = 0; c < m; ++c) {
        double acc = 0.0;
        for (std::size_t k = 0; k < q; ++k) acc += s.projection[p * q + k] * s.coupling[k * m + c];
        // Take a port joined by 1 S to an internal node that has 1 S to ground. Leaving out the
        // floor, Y_II is 2 and K is -0.5, so S = 1 - (-0.5)(-1) = 0.5, the two conductances in
        // series.
        s.schur[p * m + c] = y[rp * n + (red.ports[c] - 1)] - acc;
      }
    }
  }
  // The port model may still hold a Schur matrix from before, so the next load has to copy even if
  // the set number is the same.
  red.loaded_set.reset();
  return true;
}

// Must run after a change of source values or of current_set and before the port solve;
// reduced_scatter later relies on the internal_sources it leaves.
void reduced_sources(BlockReduction& red, const MnaSystem& sys) {
  port_of(red);
  // Whatever values the dedicated plan holds belong to the old port model, so they are marked
  // stale before it changes.
  if (red.port_plan) red.port_plan->values_current = false;
  if (red.q == 0 || red.current_set >= kSubstepSets) base::fatal("reduced_sources: reduction out of shape");
  // The port devices follow what changes in the block's own between samples: their noise
  // values and an op-amp's injected output current.
  for (std::size_t k = 0; k < red.port_devices.size(); ++k) {
    copy_port_device(red, sys.devices[red.port_devices[k]], red.system.devices[k]);
  }
  std::fill(red.node_sources.begin(), red.node_sources.end(), 0.0);
  for (std::size_t i : red.sources) {
    std::size_t a = 0, b = 0;
    double v = 0.0;
    if (!reduction_source(sys.devices[i], a, b, v)) continue;
    // A source adds its value at a and takes it from b, the reverse of its residual signs. Ground
    // needs no test, as entry 0 exists and is not read.
    red.node_sources[a] += v;
    red.node_sources[b] -= v;
  }
  // Has to precede load_port_model, which multiplies these by the projection.
  for (std::size_t j = 0; j < red.q; ++j) red.internal_sources[j] = red.node_sources[red.internal[j]];
  load_port_model(red, [&](std::size_t p) { return red.node_sources[red.ports[p]]; });
}

void reduced_gather(BlockReduction& red, std::span<const double> x) {
  for (std::size_t p = 0; p < red.m; ++p) red.reduced_x[p] = x[red.ports[p] - 1];
}

// current_set and internal_sources must be those of the solve that gave reduced_x; otherwise the
// internal voltages would belong to another network.
void reduced_scatter(BlockReduction& red, std::span<double> x) {
  port_of(red);
  if (red.q == 0 || red.current_set >= kSubstepSets) base::fatal("reduced_scatter: reduction out of shape");
  for (std::size_t p = 0; p < red.m; ++p) x[red.ports[p] - 1] = red.reduced_x[p];
  const SubstepMatrices& s = red.sets[red.current_set];
  // For the 1 S and 1 S example with no sources and the port at 2 V, the right-hand side is 2 and
  // the inverse 0.5, so the internal node lies at 1 V.
  for (std::size_t i = 0; i < red.q; ++i) {
    double acc = red.internal_sources[i];
    for (std::size_t p = 0; p < red.m; ++p) acc -= s.coupling[i * red.m + p] * red.reduced_x[p];
    red.internal_rhs[i] = acc;
  }
  for (std::size_t i = 0; i < red.q; ++i) {
    double acc = 0.0;
    for (std::size_t j = 0; j < red.q; ++j) acc += s.inverse[i * red.q + j] * red.internal_rhs[j];
    x[red.internal[i] - 1] = acc;
  }
}

base::Result<std::optional<BlockReduction>> build_reduction(const MnaSystem& sys,
                                                            const std::vector<ReactiveItem>& reactive,
                                                            std::span<const double> x0) {
  const std::size_t n = sys.n;
  BlockReduction red;
  // 1. Port nodes, port devices and sources.
  std::vector<bool> marked(n + 1, false);
  // Sorts each device into port devices, sources or resistors, and marks the nodes of the port
  // devices.
  for (std::size_t i = 0; i < sys.devices.size(); ++i) {
    std::size_t a = 0, b = 0;
    double v = 0.0;
    if (port_nodes(sys.devices[i], [&](std::size_t k) {
          // The range check comes before the write, as marked has just n + 1 entries.
          if (k > n) base::fatal("Block::build: device node beyond the block");
          marked[k] = true;
        })) {
      red.port_devices.push_back(i);
    } else if (reduction_source(sys.devices[i], a, b, v)) {
      red.sources.push_back(i);
    } else if (const R* r = sys.devices[i].get_if<R>()) {
      a = r->a, b = r->b;
    }
    if (a > n || b > n) base::fatal("Block::build: device node beyond the block");
  }
  // Devices may well touch ground, but it is no unknown and must not become a port.
  marked[0] = false;
  // 2.-3. Ports and internal nodes.
  red.node_position.assign(n + 1, 0);
  // With n = 4 and nodes 2 and 4 marked, the ports are {2, 4}, node_position[4] is 2 and the
  // internal nodes are {1, 3}.
  for (std::size_t k = 1; k <= n; ++k) {
    if (marked[k]) {
      red.ports.push_back(k);
      red.node_position[k] = red.ports.size();
    } else {
      red.internal.push_back(k);
    }
  }
  red.m = red.ports.size();
  red.q = red.internal.size();
  if (red.m == 0 || red.q == 0) return std::optional<BlockReduction>{};
  // 4. The reduced system.
  std::vector<Device> devs;
  devs.reserve(red.port_devices.size());
  for (std::size_t i : red.port_devices) {
    devs.push_back(sys.devices[i]);
    copy_port_device(red, sys.devices[i], devs.back());
  }
  red.system = MnaSystem(std::move(devs), red.m);
  red.system.use_omega_table = sys.use_omega_table;
  PortModel pm;
  for (std::size_t p = 1; p <= red.m; ++p) pm.nodes.push_back(p);
  pm.g.assign(red.m * red.m, 0.0);
  pm.i.assign(red.m, 0.0);
  red.system.port = std::move(pm);
  // 5. Companion conductances.
  red.companion.assign(sys.devices.size(), 0);
  // Item device numbers start at 1, while companion is indexed from 0.
  for (const ReactiveItem& item : reactive) red.companion[item.device - 1] = 1;
  // 6. The matrix sets.
  for (SubstepMatrices& s : red.sets) {
    // substep_matrices writes by index and never resizes, so all matrices and both scratch buffers
    // get their full size before it is called.
    BlockMatrices z = zero_block_matrices(red.m, red.q);
    s.schur = std::move(z.nn);
    s.projection = std::move(z.nm);
    s.inverse = std::move(z.mm);
    s.coupling = std::move(z.mn);
  }
  red.full_matrix.assign(n * n, 0.0);
  red.augmented.assign(red.q * 2 * red.q, 0.0);
  if (!substep_matrices(red, sys, reactive)) return base::err("redukcia: singulárna lineárna podsieť bloku");
  // 7. Per-sample state, then the factor-1 port model at the operating point.
  red.current_set = 0;
  red.loaded_set.reset();
  red.reduced_x.assign(red.m, 0.0);
  red.node_sources.assign(n + 1, 0.0);
  red.internal_sources.assign(red.q, 0.0);
  red.internal_rhs.assign(red.q, 0.0);
  reduced_gather(red, x0);
  // Reads current_set, the source vectors and the matrix sets, so it follows their setup.
  // port_plan is still absent here and is made afterwards from the loaded port model.
  reduced_sources(red, sys);
  red.port_plan = make_port_plan(red, sys);
  return std::optional<BlockReduction>(std::move(red));
}

}  // namespace solver
