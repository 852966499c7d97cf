// Blocks reduced to their ports: structure of the reduction, its matrices, and stepping that
// matches the unreduced block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "solver/src/rt_blocks/block.h"
#include "solver/src/rt_blocks/block_reduction.h"
#include "solver/tests/block_fixtures.h"
#include "solver/tests/block_step_allocations.h"

namespace {

using namespace solver;
using namespace block_fixture;

constexpr double kSi = 2.52e-9;
constexpr double kN = 1.752;

double sine(double amp, double hz, int k) { return amp * std::sin(2.0 * std::numbers::pi * hz * k * kDt); }

double max_diff(const std::vector<double>& a, const std::vector<double>& b) {
  double m = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
  return m;
}

template <class K>
const K& device_as(const MnaSystem& sys, std::size_t i) {
  const K* k = sys.devices[i].get_if<K>();
  if (k == nullptr) base::fatal("test: unexpected device kind");
  return *k;
}

TEST(BlockReduction, PortsInternalNodesAndRenumberedDevices) {
  struct Case {
    const char* name;
    Network w;
    std::vector<std::size_t> ports, internal, port_devices, sources;
  };
  // Diode on node 1 fed through 1 kOhm from the drive node 2.
  Network fed;
  fed.n = 2;
  fed.devices = {R{.a = 2, .b = 0, .g = kDriveG}, R{.a = 1, .b = 2, .g = 1e-3},
                 Diode{.a = 1, .k = 0, .is_ = kSi, .n = kN}};
  fed.caps = {{.a = 2, .b = 0, .c = 1e-9}};
  fed.drives = {{2, kDriveG}};
  // Devices: own ones, then R + Isrc per capacitor, then one Isrc per drive.
  const Case cases[] = {
      {"diode fed through a resistor", fed, {1}, {2}, {2}, {4, 5}},
      {"diode clipper", diode_clipper(), {2}, {1}, {2, 3}, {5, 6}},
      {"op-amp stage", inverting_stage(), {2, 3, 4}, {1}, {3}, {6, 7}},
      {"clamped ladder", clamped_ladder(3), {4}, {1, 2, 3}, {4}, {6, 8, 10, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Block b = build_reduced(c.w);
    ASSERT_TRUE(b.reduction.has_value());
    const BlockReduction& r = *b.reduction;
    EXPECT_EQ(r.ports, c.ports);
    EXPECT_EQ(r.internal, c.internal);
    EXPECT_EQ(r.port_devices, c.port_devices);
    EXPECT_EQ(r.sources, c.sources);
    EXPECT_EQ(r.m, c.ports.size());
    EXPECT_EQ(r.q, c.internal.size());
    std::vector<std::size_t> pos(c.w.n + 1, 0);
    for (std::size_t p = 0; p < c.ports.size(); ++p) pos[c.ports[p]] = p + 1;
    EXPECT_EQ(r.node_position, pos);
    for (std::size_t i = 0; i < b.system.devices.size(); ++i) {
      const bool is_companion = std::any_of(b.reactive.begin(), b.reactive.end(),
                                            [&](const ReactiveItem& it) { return it.device == i + 1; });
      EXPECT_EQ(r.companion[i], is_companion ? 1 : 0) << i;
    }
    // The reduced system solves the ports only, with the eliminated network as a port model.
    EXPECT_EQ(r.system.n, r.m);
    EXPECT_EQ(r.system.devices.size(), c.port_devices.size());
    ASSERT_TRUE(r.system.port.has_value());
    std::vector<std::size_t> nodes(r.m);
    for (std::size_t p = 0; p < r.m; ++p) nodes[p] = p + 1;
    EXPECT_EQ(r.system.port->nodes, nodes);
    EXPECT_EQ(b.workspace.size(), r.m);
    EXPECT_EQ(b.x, b.x_init);
    for (std::size_t p = 0; p < r.m; ++p) EXPECT_EQ(r.reduced_x[p], b.x[c.ports[p] - 1]);
    EXPECT_EQ(r.loaded_set, 0u);
    EXPECT_EQ(r.current_set, 0u);
    // The compressed pattern rows are those of the solved (port) system.
    EXPECT_EQ(b.pattern_rows.size(), r.m + 1);
    EXPECT_EQ(b.pattern_cols.size(), b.workspace.pattern.size());
    // The block's constant part does not describe the port system: the mode switches itself off.
    b.linear_part_on = true;
    b.prepare_linear_part();
    EXPECT_FALSE(b.linear_part_on);
    EXPECT_FALSE(b.linear_part_ready);
  }
  // Renumbering of a four-terminal device: OpAmp2 (p 0, m 2, x 3, o 4) on ports 2, 3, 4.
  const Block op = build_reduced(inverting_stage());
  const OpAmp2& a = device_as<OpAmp2>(op.reduction->system, 0);
  EXPECT_EQ(std::vector<std::size_t>({a.p, a.m, a.x, a.o}), std::vector<std::size_t>({0, 1, 2, 3}));
}

TEST(BlockReduction, BuildsUnreducedOrFails) {
  struct Case {
    const char* name;
    std::size_t n;
    std::vector<Device> devs;
    bool sw;
    bool reduced;
    const char* error;  // nullptr: built
  };
  const char* kSingular = "redukcia: singulárna lineárna podsieť bloku";
  const char* kTopology = "redukcia bloku nejde spolu s kontrolou topológie (`sw_topology`)";
  const Case cases[] = {
      {"linear block", 2, {R{.a = 1, .b = 2, .g = 1.0}, R{.a = 2, .g = 1.0}}, false, false, nullptr},
      {"the diode touches every node",
       1,
       {R{.a = 1, .g = 1.0}, Diode{.a = 1, .is_ = kSi, .n = kN}},
       false,
       false,
       nullptr},
      {"the diode touches no node", 1, {R{.a = 1, .g = 1.0}, Diode{.is_ = kSi, .n = kN}}, false, false, nullptr},
      {"floating internal node held by the floor",
       3,
       {R{.a = 1, .b = 2, .g = 1e-3}, R{.a = 2, .g = 1.0}, Diode{.a = 1, .is_ = kSi, .n = kN}},
       false,
       true,
       nullptr},
      {"internal node whose conductance cancels the floor",
       2,
       {R{.a = 2, .g = -1e-9}, Diode{.a = 1, .is_ = kSi, .n = kN}, R{.a = 1, .g = 1.0}},
       false,
       false,
       kSingular},
      {"internal node of NaN conductance",
       2,
       {R{.a = 2, .g = std::nan("")}, Diode{.a = 1, .is_ = kSi, .n = kN}, R{.a = 1, .g = 1.0}},
       false,
       false,
       kSingular},
      {"with sw_topology",
       2,
       {R{.a = 1, .b = 2, .g = 1.0}, Diode{.a = 1, .is_ = kSi, .n = kN}},
       true,
       false,
       kTopology},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = Block::build(c.n, c.devs, {}, {}, std::vector<double>(c.n, 0.0), 1e-5, 0.5, c.sw, true);
    if (c.error != nullptr) {
      ASSERT_FALSE(b.ok());
      EXPECT_EQ(b.error(), c.error);
      continue;
    }
    ASSERT_TRUE(b.ok()) << b.error();
    const Block& blk = b.value();
    EXPECT_EQ(blk.reduction.has_value(), c.reduced);
    EXPECT_EQ(blk.workspace.size(), c.reduced ? blk.reduction->m : c.n);
    EXPECT_FALSE(blk.fast_path);
    // The block steps to finite values (the floating node at rest).
    Block stepped = blk;
    EXPECT_TRUE(stepped.step(kNoBudget).ok);
    for (double v : stepped.x) EXPECT_TRUE(std::isfinite(v));
  }
}

// Diode on node 1, 1 kOhm to node 2, which holds the drive (100 S) and a capacitor: every
// matrix of every set in closed form.
TEST(BlockReduction, SchurComplementInClosedForm) {
  const double g1 = 1e-3, cap = 1e-9, dt = 1e-5;
  const double gc = cap / (0.5 * dt);
  std::vector<Device> devs = {R{.a = 2, .b = 0, .g = kDriveG}, R{.a = 1, .b = 2, .g = g1},
                              Diode{.a = 1, .k = 0, .is_ = kSi, .n = kN}};
  auto built = Block::build(2, devs, {{.a = 2, .b = 0, .c = cap}}, {{2, kDriveG}}, {0.3, 0.5}, dt, 0.5, false, true);
  ASSERT_TRUE(built.ok()) << built.error();
  Block b = std::move(built).take();
  const BlockReduction& r = *b.reduction;
  const double factors[] = {1.0, 2.0, 4.0, 8.0};
  for (std::size_t set = 0; set < 4; ++set) {
    SCOPED_TRACE(set);
    const double yii = kDriveG + g1 + gc * factors[set] + 1e-9;
    const SubstepMatrices& s = r.sets[set];
    EXPECT_DOUBLE_EQ(s.inverse[0], 1.0 / yii);
    EXPECT_DOUBLE_EQ(s.coupling[0], -g1);
    EXPECT_DOUBLE_EQ(s.projection[0], -g1 / yii);
    EXPECT_DOUBLE_EQ(s.schur[0], g1 - g1 * g1 / yii);
  }
  // Port current: -s_1 + K s_2, s_2 the currents injected into node 2: the drive's
  // (0.5 V * 100 S) and the companion's history current g v.
  const double h = gc * 0.5;
  const double s2 = 0.5 * kDriveG + h;
  EXPECT_DOUBLE_EQ(r.system.port->i[0], -g1 / (kDriveG + g1 + gc + 1e-9) * s2);
  EXPECT_EQ(r.system.port->g, r.sets[0].schur);
  // Scatter: the internal voltage follows from the port voltage.
  std::vector<double> x = {0.0, 0.0};
  BlockReduction red = r;
  red.reduced_x[0] = 0.4;
  reduced_scatter(red, x);
  EXPECT_EQ(x[0], 0.4);
  EXPECT_DOUBLE_EQ(x[1], (s2 + g1 * 0.4) / (kDriveG + g1 + gc + 1e-9));
}

TEST(BlockReduction, PortMatrixReloadedOnlyWhenTheFactorChanges) {
  Block b = build_reduced(diode_clipper());
  BlockReduction& r = *b.reduction;
  ASSERT_EQ(r.loaded_set, 0u);
  // A marker in the port model survives a call at the same factor: nothing was copied.
  r.system.port->g[0] = -7.0;
  reduced_sources(r, b.system);
  EXPECT_EQ(r.system.port->g[0], -7.0);
  const struct { std::size_t k, set; } steps[] = {{2, 1}, {1, 0}, {8, 3}, {4, 2}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.k);
    b.set_substep_factor(s.k);
    EXPECT_EQ(r.current_set, s.set);
    r.system.port->g[0] = -7.0;
    reduced_sources(r, b.system);
    EXPECT_EQ(r.loaded_set, s.set);
    EXPECT_EQ(r.system.port->g, r.sets[s.set].schur);
  }
  // A restore goes back to factor 1.
  b.restore();
  EXPECT_EQ(r.current_set, 0u);
}

// The reduced block against the unreduced one, sample by sample, with the cascade forced to
// each fallback level by the iteration limit (see the cascade tests) and on signals that the
// single step and level 1 finish. The line-search solves stop with the last step not taken, so
// the Newton tolerance is tightened: both blocks then end on the same solution to rounding.
TEST(BlockReduction, SteppingEqualsTheUnreducedBlock) {
  struct Case {
    const char* name;
    Network w;
    double amp, square;
    std::uint64_t iter_limit;
    double newton_tol;
    double tol;
  };
  const Case cases[] = {
      {"clipper, single step and level 1", diode_clipper(), 2.0, 0.0, 20, 1e-12, 1e-11},
      {"clipper, squares through the sub-step levels", diode_clipper(), 5.0, 10.0, 8, 1e-12, 1e-11},
      // The damped solve moves every unknown by its own clamp, so the two stop at different
      // iterates within the stopping bound; a tighter bound fails the unreduced block there.
      {"clipper, damped fallback", diode_clipper(), 5.0, 10.0, 1, 1e-5, 2e-5},
      {"op-amp stage slewing and railing", inverting_stage(), 2.0, 0.0, 20, 1e-12, 1e-11},
      {"clamped ladder", clamped_ladder(3), 3.0, 2.0, 20, 1e-12, 1e-11},
      {"RC ladder (linear, built unreduced)", rc_ladder(3), 1.0, 0.5, 20, 1e-12, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Block red = build_reduced(c.w);
    Block full = build(c.w, false);
    EXPECT_EQ(red.reduction.has_value(), !red.linear);
    red.newton_iter_limit = full.newton_iter_limit = c.iter_limit;
    red.workspace.tol = full.workspace.tol = c.newton_tol;
    double worst = 0.0;
    for (int k = 1; k <= 300; ++k) {
      const double u = sine(c.amp, 2000.0, k) + ((k / 40) % 2 ? c.square : 0.0);
      const StepResult a = drive(red, u);
      const StepResult b = drive(full, u);
      ASSERT_TRUE(a.ok && b.ok) << k << " reduced " << a.ok << " full " << b.ok;
      worst = std::max(worst, max_diff(red.x, full.x));
      for (std::size_t i = 0; i < red.reactive.size(); ++i) {
        ASSERT_NEAR(red.reactive[i].h, full.reactive[i].h, 1e3 * c.tol + 1e-12) << k;
      }
    }
    EXPECT_LE(worst, c.tol);
    EXPECT_EQ(red.failures, 0u);
    EXPECT_EQ(red.single_step_accepts > 0, full.single_step_accepts > 0);
    EXPECT_EQ(red.retries > 0, full.retries > 0);
    std::printf("%s: largest difference %.3g V, single %llu/%llu, retries %llu/%llu\n", c.name, worst,
                static_cast<unsigned long long>(red.single_step_accepts),
                static_cast<unsigned long long>(full.single_step_accepts), static_cast<unsigned long long>(red.retries),
                static_cast<unsigned long long>(full.retries));
  }
}

// What the engine or the noise generator writes into the block's own port devices reaches the
// reduced system's copies.
TEST(BlockReduction, PortDevicesFollowTheBlocksDevices) {
  struct Case {
    const char* name;
    double inj;  // current the engine injects at the op-amp output
    double vn2;  // input voltage-noise density
    double amp;
  };
  const Case cases[] = {
      {"injected output current", 2e-4, 0.0, 0.2},
      {"input noise of the op-amp", 0.0, 1e-12, 0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Block red = build_reduced(inverting_stage());
    Block full = build(inverting_stage(), false);
    for (Block* b : {&red, &full}) {
      OpAmp2& a = *b->system.devices[3].get_if<OpAmp2>();
      a.inj = c.inj;
      a.vn2 = c.vn2;
      b->noise_amplitude = c.vn2 > 0.0 ? 1.0 : 0.0;
      b->workspace.tol = 1e-12;
    }
    double worst = 0.0, moved = 0.0;
    for (int k = 1; k <= 100; ++k) {
      const double u = sine(c.amp, 2000.0, k);
      ASSERT_TRUE(drive(red, u).ok && drive(full, u).ok);
      worst = std::max(worst, max_diff(red.x, full.x));
      moved = std::max(moved, std::fabs(full.x[3] + 10.0 * u));  // off the noiseless gain of -10
    }
    EXPECT_LE(worst, 1e-11);
    EXPECT_GT(moved, 1e-3);  // the disturbance is visible at the output
  }
}

// One jump of the clipper's drive with the iteration limits that make each level the first to
// converge in the unreduced block (the cascade tests name them): the reduced block ends at
// the same level (the same counters) on the same solution, to within the 1e-5 V at which
// either solve stops (the limits are tuned to that bound, which is therefore kept here).
TEST(BlockReduction, EachFallbackLevelMatchesTheUnreducedBlock) {
  struct Case {
    const char* name;
    double u;
    std::uint64_t iter_limit;
  };
  const Case cases[] = {
      {"level 1", 1.0, 3},  {"level 2", 2.0, 5},  {"level 3", 5.0, 7},
      {"level 4", 20.0, 8}, {"level 5", 10.0, 8}, {"level 6", 10.0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Block red = build_reduced(diode_clipper());
    Block full = build(diode_clipper(), false);
    red.newton_iter_limit = full.newton_iter_limit = c.iter_limit;
    const StepResult a = drive(red, c.u);
    const StepResult b = drive(full, c.u);
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(red.retries, full.retries);
    EXPECT_EQ(red.single_step_accepts, full.single_step_accepts);
    EXPECT_LE(max_diff(red.x, full.x), 2e-5);
    EXPECT_EQ(red.system.devices[red.reactive[0].device - 1].get_if<R>()->g, red.reactive[0].g);
    EXPECT_EQ(red.reduction->current_set, 0u);
    std::printf("%s: %.3g V, used %llu / %llu\n", c.name, max_diff(red.x, full.x),
                static_cast<unsigned long long>(a.used), static_cast<unsigned long long>(b.used));
  }
}

TEST(BlockReduction, StepAllocatesNothing) {
  struct Case {
    const char* name;
    Network w;
    double amp;
    std::uint64_t iter_limit;
  };
  const Case cases[] = {
      {"clipper", diode_clipper(), 20.0, 20},
      {"clipper, every level", diode_clipper(), 20.0, 1},
      {"op-amp stage", inverting_stage(), 2.0, 20},
      {"clamped ladder", clamped_ladder(3), 3.0, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Block b = build_reduced(c.w);
    ASSERT_TRUE(b.reduction.has_value());
    b.noise_amplitude = 1.0;
    b.newton_iter_limit = c.iter_limit;
    EXPECT_EQ(step_allocations(b, c.amp, 300), 0u);
    if (c.iter_limit == 1) {
      EXPECT_GT(b.holds, 0u);
    }
  }
}

}  // namespace
