/*
 * Checks what Block::build makes of a device list and what the block's later set-up steps add.
 * Build appends capacitor companions and drive sources behind the given devices, records their
 * indices, classifies the block as linear or fast, and prepares a fixed LU structure. The tests
 * read those records directly, then change the sub-step factor, size the topology cache or prepare
 * the linear part, and look at the result. The last test starts child processes, because the
 * environment switch for the fast path is read once per process.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "base/src/env.h"
#include "solver/src/mna/assembly.h"
#include "solver/src/mna/fixed_lu.h"
#include "solver/src/mna/stamp.h"
#include "solver/src/mna/stamp_positions.h"
#include "solver/src/rt_blocks/block.h"
#include "solver/src/rt_blocks/fast_path_switch.h"
#include "solver/tests/block_fixtures.h"

namespace {

using namespace solver;
using block_fixture::kDt;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds without reduction and records a failed build with its error text. The topology check is
// on unless a test turns it off.
Block must_build(std::size_t n, std::vector<Device> devs, std::vector<CapacitorItem> caps,
                 std::vector<std::pair<std::size_t, double>> drives, std::vector<double> x0, double dt = 1e-5,
                 double theta = 0.5, bool sw = true) {
  auto b = Block::build(n, std::move(devs), std::move(caps), drives, std::move(x0), dt, theta, sw, false);
  if (!b.ok()) ADD_FAILURE() << b.error();
  return std::move(b).take();
}

TEST(BlockBuild, CompanionsAndDrivesFollowTheOwnDevices) {
  // A capacitor from node 3 to ground at 1.5 V, C = 1e-6 F, dt = 1e-5 s, theta 0.5: g = 0.2 S
  // and a history of 0.3 A; a second one between nodes 1 and 2; one drive at node 2.
  const std::vector<double> x0 = {0.5, 2.0, 1.5};
  Block b = must_build(3,
                       {R{.a = 1, .b = 0, .g = 1e-3}, R{.a = 2, .b = 0, .g = 100.0}, R{.a = 3, .b = 2, .g = 1e-3},
                        R{.a = 1, .b = 2, .g = 1e-3}},
                       {{.a = 3, .b = 0, .c = 1e-6}, {.a = 1, .b = 2, .c = 2e-6}}, {{2, 100.0}}, x0);
  // Four own devices, a conductance and a source for each of two capacitors, then one drive. The
  // indices are 0 to 3, then 4 and 5, 6 and 7, and 8.
  ASSERT_EQ(b.system.devices.size(), 4u + 4u + 1u);
  ASSERT_EQ(b.reactive.size(), 2u);
  EXPECT_EQ(b.reactive[0].device, 5u);  // 1-based position of its R, 0-based index of its Isrc
  EXPECT_DOUBLE_EQ(b.reactive[0].g, 0.2);
  EXPECT_DOUBLE_EQ(b.reactive[0].h, 0.3);
  EXPECT_DOUBLE_EQ(b.system.devices[4].get_if<R>()->g, 0.2);
  EXPECT_DOUBLE_EQ(b.system.devices[5].get_if<Isrc>()->i, 0.3);
  EXPECT_EQ(b.reactive[1].device, 7u);
  // g is 2e-6 / (0.5 * 1e-5) = 0.4 S and the capacitor holds -1.5 V, so the history is -0.6 A. A
  // block at rest has no capacitor current, which leaves g v alone.
  EXPECT_DOUBLE_EQ(b.reactive[1].h, 0.4 * (0.5 - 2.0));
  ASSERT_EQ(b.input_sources.size(), 1u);
  EXPECT_EQ(b.input_sources[0].device, 8u);
  const Isrc& drive = *b.system.devices[8].get_if<Isrc>();
  EXPECT_EQ(drive.a, 2u);
  EXPECT_EQ(drive.b, 0u);
  // The drive's 100 S times the 2 V that x0 gives node 2. The input value is thus recovered from
  // the starting point, and the first step sees no jump.
  EXPECT_DOUBLE_EQ(drive.i, 200.0);
  EXPECT_EQ(b.input_now, std::vector<double>{2.0});
  EXPECT_EQ(b.input_prev, b.input_now);
  // Sources of both companions and of the drive, in ascending device order.
  EXPECT_EQ(b.source_devices, (std::vector<std::size_t>{5, 7, 8}));
}

TEST(BlockBuild, RecordAtRest) {
  Block b = block_fixture::build(block_fixture::inverting_stage(), true, 0.0, kDt, 0, 0);
  const std::size_t n = 4;
  // All five vectors start from the same operating point, so a new block shows no movement from
  // earlier steps.
  for (const std::vector<double>* v : {&b.x, &b.x_prev, &b.x_prev2, &b.x_init, &b.x_start}) EXPECT_EQ(*v, b.x);
  EXPECT_EQ(b.x_walk_saved, std::vector<double>(n, 0.0));
  EXPECT_EQ(b.const_rhs, std::vector<double>(n, 0.0));
  EXPECT_EQ(b.saved_jm.size(), n * n);
  // The keys and saved histories already have their final length, one entry each in this circuit,
  // although they hold zeros.
  EXPECT_EQ(b.saved_histories, std::vector<double>(1, 0.0));
  EXPECT_EQ(b.factored_key, std::vector<std::int8_t>(1, 0));
  EXPECT_EQ(b.region_key, std::vector<std::int8_t>(1, 0));
  EXPECT_EQ(b.nonlinear, std::vector<std::size_t>{3});
  EXPECT_EQ(b.last_change, kInf);
  for (std::uint64_t c : {b.reuses, b.single_step_accepts, b.retries, b.failures, b.fast_solves, b.budget_accepts,
                          b.holds, b.cache_filled, b.cache_hits, b.cache_stores, b.refactorizations, b.walk_accepts}) {
    EXPECT_EQ(c, 0u);
  }
  EXPECT_TRUE(b.predictor);
  // The zeros in the factored key do not yet describe any factors; this flag says so.
  EXPECT_FALSE(b.factors_valid);
  EXPECT_FALSE(b.reuse_on);
  EXPECT_FALSE(b.linear_part_on);
  EXPECT_EQ(b.workspace.tol, 1e-5);
  EXPECT_TRUE(b.workspace.limit);
  EXPECT_TRUE(b.workspace.lu.has_value());
  EXPECT_EQ(b.workspace.limit_memory.size(), b.system.devices.size());
  EXPECT_EQ(b.newton_iter_limit, 20u);
  EXPECT_EQ(b.single_step_max, 30.0);
  EXPECT_EQ(b.junction_tol, 0.002);
  EXPECT_EQ(b.region_walk_limit, 0u);
  // The noise generator depends on n; n = 0 starts from the mixing constant itself.
  const Block b0 = must_build(0, {}, {}, {}, {});
  const Block b1 = must_build(1, {R{.a = 1, .g = 1.0}}, {}, {}, {0.0});
  // A zero state is checked for separately, and the sizes 0, 1 and 4 must give different starting
  // points.
  EXPECT_NE(b0.noise_state, 0u);
  EXPECT_NE(b0.noise_state, b1.noise_state);
  EXPECT_NE(b1.noise_state, b.noise_state);
}

TEST(BlockBuild, Classification) {
  struct Case {
    const char* name;
    std::vector<Device> devs;
    bool sw;
    bool linear, fast;
  };
  // The base case, which counts as linear. Each variant below changes one property of it: a lower
  // ilim costs the linear flag but keeps the fast path, while a dead band costs both.
  const OpAmp2 ideal{.p = 0, .m = 1, .x = 2, .o = 1, .gm = 1e-3, .ilim = 1.0, .vmax = 1e5, .gout = 1.0, .vdb = 0.01};
  OpAmp2 limited = ideal;
  limited.ilim = 0.9;
  OpAmp2 dead = ideal;
  dead.kdb = 0.5;
  const R load{.a = 1, .g = 1e-3};
  // Ties node 2 to ground, so the op-amp's x node has a conductance of its own.
  const R xr{.a = 2, .g = 1e-3};
  const Case cases[] = {
      {"no devices, sw_topology", {}, true, true, true},
      {"no devices", {}, false, true, false},
      {"ideal op-amp", {load, xr, ideal}, true, true, true},
      {"ilim 0.9", {load, xr, limited}, true, false, true},
      {"dead band", {load, xr, dead}, true, false, false},
      {"diode", {load, xr, Diode{.a = 1, .is_ = 1e-14, .n = 1.0}}, true, false, false},
      {"NaN lin",
       {load, xr,
        Bjt{.c = 1,
            .b = 2,
            .e = 0,
            .is_ = 1e-14,
            .nf = 1,
            .bf = 100,
            .br = 1,
            .npn = true,
            .lin = std::pair{std::nan(""), 0.0}}},
       true,
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A block without devices gets no unknowns either, since a node nothing connects to would be
    // pointless here.
    const std::size_t n = c.devs.empty() ? 0 : 2;
    auto b = Block::build(n, c.devs, {}, {}, std::vector<double>(n, 0.0), 1e-5, 0.5, c.sw, false);
    ASSERT_TRUE(b.ok()) << b.error();
    EXPECT_EQ(b->linear, c.linear);
    // The environment can forbid the fast path for the whole process, so the expectation is
    // combined with that switch; otherwise the test would fail wherever the variable is set.
    EXPECT_EQ(b->fast_path, c.fast && fast_path_allowed());
  }
}

TEST(BlockBuild, Errors) {
  struct Case {
    const char* name;
    std::vector<Device> devs;
    bool sw, reduce;
    const char* error;  // nullptr: builds
  };
  // Reduction and the topology check exclude each other whether or not the block is linear, so two
  // cases share this text. It is compared in full and must match the code's message exactly.
  const char* kReduce = "redukcia bloku nejde spolu s kontrolou topológie (`sw_topology`)";
  const Case cases[] = {
      {"reduce with sw_topology, linear", {R{.a = 1, .g = 1.0}}, true, true, kReduce},
      {"reduce with sw_topology, nonlinear", {Diode{.a = 1, .is_ = 1e-14, .n = 1.0}}, true, true, kReduce},
      {"reduce alone, linear: built unreduced", {R{.a = 1, .g = 1.0}}, false, true, nullptr},
      // A negative conductance cancelling the 1 nS floor leaves no pivot.
      {"singular Jacobian", {R{.a = 1, .g = -1e-9}}, false, false, "FixedLu: singulárny Jacobián bloku"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = Block::build(1, c.devs, {}, {}, {0.0}, 1e-5, 0.5, c.sw, c.reduce);
    if (c.error == nullptr) {
      EXPECT_TRUE(b.ok());
    } else {
      ASSERT_FALSE(b.ok());
      EXPECT_EQ(b.error(), c.error);
    }
  }
}

TEST(BlockBuild, SubstepFactorKeepsTheCapacitorCurrent) {
  struct Case {
    const char* name;
    double theta;
    std::size_t k;
  };
  for (const Case& c : {Case{"trapezoidal, 2", 0.5, 2}, Case{"trapezoidal, 8", 0.5, 8}, Case{"Euler, 2", 1.0, 2}}) {
    SCOPED_TRACE(c.name);
    // 1.5 V across 1 uF with a capacitor current of 0.1 A flowing in the last step.
    Block b = must_build(1, {R{.a = 1, .g = 1e-3}}, {{.a = 1, .b = 0, .c = 1e-6}}, {}, {1.5}, 1e-5, c.theta);
    // 0.2 S in the trapezoidal cases and 0.1 S for Euler, where kb is 0 and the old current has no
    // share in the history.
    const double g = b.reactive[0].g;
    const double kb = (1.0 - c.theta) / c.theta;
    // Build assumes zero capacitor current, so the history is written by hand: 0.2 * 1.5 + 0.1 =
    // 0.4 A in the trapezoidal cases.
    b.reactive[0].h = g * 1.5 + kb * 0.1;  // history = g v + k i
    b.set_substep_factor(c.k);
    EXPECT_DOUBLE_EQ(b.system.devices[1].get_if<R>()->g, g * c.k);
    // A shorter step scales the conductance but not the current that flowed. With k = 2 the
    // history becomes 0.4 * 1.5 + 0.1 = 0.7 A; multiplying it as a whole would give 0.8 A and
    // invent extra current.
    EXPECT_NEAR(b.reactive[0].h, g * c.k * 1.5 + kb * 0.1, 1e-12);
    const double once = b.reactive[0].h;
    // The factor is absolute, not cumulative: asking for the same one again changes nothing, and 1
    // restores the original values.
    b.set_substep_factor(c.k);
    EXPECT_NEAR(b.reactive[0].h, once, 1e-12);
    b.set_substep_factor(1);
    EXPECT_DOUBLE_EQ(b.system.devices[1].get_if<R>()->g, g);
    EXPECT_NEAR(b.reactive[0].h, g * 1.5 + kb * 0.1, 1e-12);
  }
}

// n copies of a voltage follower, each on its own three nodes.
std::vector<Device> followers(std::size_t count) {
  std::vector<Device> d;
  for (std::size_t i = 0; i < count; ++i) {
    // Node 0 is ground, so copy i uses nodes 3i + 1 to 3i + 3; the second copy has 4, 5 and 6. The
    // output node is passed twice, once as the inverting input, which closes the feedback loop.
    const std::size_t p = 3 * i + 1, x = p + 1, o = p + 2;
    d.push_back(R{.a = p, .g = 1e-3});
    d.push_back(R{.a = o, .g = 1e-3});
    d.push_back(R{.a = x, .g = 1e-6});
    d.push_back(block_fixture::slow_opamp(p, o, x, o));
  }
  return d;
}

TEST(BlockBuild, TopologyCacheSlots) {
  struct Case {
    const char* name;
    std::size_t opamps, capacity;
    bool packed;
  };
  // Twelve op-amps still get packed keys and thirteen do not; the larger block has to rely on the
  // full key in each entry. A block without op-amps still gets one packed key per slot.
  const Case cases[] = {
      {"12 op-amps", 12, 4, true},
      {"13 op-amps", 13, 4, false},
      {"no op-amp", 0, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Device> devs = c.opamps ? followers(c.opamps) : std::vector<Device>{R{.a = 1, .g = 1.0}};
    const std::size_t n = c.opamps ? 3 * c.opamps : 1;
    Block b = must_build(n, devs, {}, {}, std::vector<double>(n, 0.0));
    b.init_topology_cache(c.capacity);
    EXPECT_EQ(b.cache_capacity, c.capacity);
    ASSERT_EQ(b.topology_cache.size(), c.capacity);
    EXPECT_EQ(b.opamp2_devices.size(), c.opamps);
    EXPECT_EQ(b.packed_keys.size(), c.packed ? c.capacity : 0u);
    const FixedLuStats st = b.workspace.lu->stats();
    for (const TopologyEntry& e : b.topology_cache) {
      EXPECT_EQ(e.key.size(), c.opamps);
      EXPECT_EQ(e.const_rhs.size(), n);
      // Capacity is checked, not size: the room for a full set of factors is reserved here, so
      // that storing one later need not allocate.
      EXPECT_GE(e.factors.l.capacity(), st.l_entries);
      EXPECT_GE(e.factors.u.capacity(), st.u_entries);
    }
    // Row offsets of a compressed matrix: row r occupies the entries from offset r up to offset r
    // + 1, hence one more offset than rows.
    EXPECT_EQ(b.pattern_rows.size(), n + 1);
    EXPECT_EQ(b.pattern_cols.size(), b.workspace.pattern.size());
    // A capacity of 0 takes an existing cache away again.
    b.init_topology_cache(0);
    EXPECT_TRUE(b.topology_cache.empty());
    EXPECT_EQ(b.cache_capacity, 0u);
  }
  // A block of no unknowns has an empty pattern and no compressed rows.
  Block empty = must_build(0, {}, {}, {}, {});
  empty.init_topology_cache(3);
  // Not a single 0, as the n + 1 rule would suggest for n = 0.
  EXPECT_TRUE(empty.pattern_rows.empty());
  EXPECT_TRUE(empty.pattern_cols.empty());
}

TEST(BlockBuild, LinearPartHoldsTheConductancesOnThePattern) {
  Block b = block_fixture::build(block_fixture::rc_ladder(2), true);
  // The mode has to be requested before the preparation, which then either marks it ready or
  // withdraws the request.
  b.linear_part_on = true;
  b.prepare_linear_part();
  ASSERT_TRUE(b.linear_part_ready);
  const std::size_t n = b.system.n;
  std::vector<double> g;
  linear_conductance_matrix(b.system, g);
  ASSERT_EQ(b.linear_values.size(), b.workspace.pattern.size());
  // Values follow the order of the pattern, whose entries are row * n + column. The loop below
  // checks the same conductances again in compressed row form.
  for (std::size_t i = 0; i < b.workspace.pattern.size(); ++i) EXPECT_EQ(b.linear_values[i], g[b.workspace.pattern[i]]);
  ASSERT_EQ(b.linear_rows.size(), n + 1);
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t p = b.linear_rows[r]; p < b.linear_rows[r + 1]; ++p) {
      EXPECT_EQ(b.linear_coefs[p], g[r * n + b.linear_cols[p]]);
    }
  }
  // A conductance off the pattern switches the mode off.
  b.workspace.pattern.erase(b.workspace.pattern.begin() + 1);
  // With one pattern entry erased, its conductance has no slot. Carrying on would silently drop it
  // from the matrix, so the mode must switch itself off.
  b.prepare_linear_part();
  EXPECT_FALSE(b.linear_part_on);
}

// Regression: the LU structure came from the Jacobian's nonzeros at the operating point, so an
// op-amp railed at rest lost its input-stage and output entries for good.
TEST(BlockBuild, LuStructureCoversEveryStampPositionOfAnOpAmpRailedAtRest) {
  const block_fixture::Network w = block_fixture::inverting_stage(2.0);  // output 11 * 2 V: railed
  Block b = block_fixture::build(w, true, 0.0, kDt, 128, 32, block_fixture::railed_guess());
  // Precondition: with the op-amp away from its rail the entries checked below would not vanish,
  // and the test would prove nothing.
  ASSERT_GT(std::fabs(b.x[2]), 14.0);
  const std::size_t n = 4;
  std::vector<double> jac(n * n, 0.0), res(n, 0.0);
  stamp_devices(b.system, b.x, nullptr, 1.0, jac, res);
  // With n = 4 these are positions 9 (row 2, column 1) and 14 (row 3, column 2).
  const std::size_t x_m = 2 * n + 1, o_x = 3 * n + 2;  // J[x][m] and J[o][x]
  EXPECT_EQ(jac[x_m], 0.0);
  EXPECT_EQ(jac[o_x], 0.0);
  const FixedLu& lu = *b.workspace.lu;
  std::vector<std::size_t> step_of(n);
  // Inverts row_order, giving the elimination step of each matrix row. The same map is applied to
  // columns, so row and column order must agree.
  for (std::size_t s = 0; s < n; ++s) step_of[lu.row_order[s]] = s;
  const auto has = [](const std::vector<std::size_t>& v, std::size_t e) {
    return std::find(v.begin(), v.end(), e) != v.end();
  };
  for (std::size_t p : stamp_positions(b.system)) {
    SCOPED_TRACE(p);
    // The binary search requires both patterns to be sorted.
    EXPECT_TRUE(std::binary_search(b.workspace.pattern.begin(), b.workspace.pattern.end(), p));
    EXPECT_TRUE(std::binary_search(b.workspace.lu_pattern.begin(), b.workspace.lu_pattern.end(), p));
    // In the factors' structure: below the diagonal in L, above it in U.
    const std::size_t sr = step_of[p / n], sc = step_of[p % n];
    // If position 14 had its row at step 1 and its column at step 3, it would belong to row 1 of
    // U. Equal steps mean the diagonal, which needs no list entry.
    if (sr > sc) {
      EXPECT_TRUE(has(lu.l_structure[sc], sr));
    } else if (sr < sc) {
      EXPECT_TRUE(has(lu.u_structure[sr], sc));
    }
  }
}

TEST(BlockBuild, LuProgramUnchangedWhenTheJacobianIsCompleteAtRest) {
  const block_fixture::Network w = block_fixture::inverting_stage(0.0);
  Block b = block_fixture::build(w, true);
  std::vector<double> jac(16, 0.0), res(4, 0.0);
  stamp_devices(b.system, b.x, nullptr, 1.0, jac, res);
  // No position may be zero here; then a structure taken from the values alone must equal the one
  // the block builds from stamp positions, down to fingerprint and floor.
  for (std::size_t p : stamp_positions(b.system)) ASSERT_NE(jac[p], 0.0) << p;
  const std::optional<FixedLu> plain = FixedLu::create(jac, 4);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(b.workspace.lu->fingerprint(), plain->fingerprint());
  EXPECT_EQ(b.workspace.lu->floor, plain->floor);
}

// Sets (or removes) DROVEN_NOFAST in the process environment that child processes inherit; on
// Windows through the Win32 block, where an empty value stays present.
void set_nofast(const std::optional<std::string>& v) {
#ifdef _WIN32
  // A null pointer removes the variable, whereas an empty string would leave it set.
  SetEnvironmentVariableA("DROVEN_NOFAST", v ? v->c_str() : nullptr);
#else
  if (v) {
    // The last argument allows an existing value to be replaced.
    setenv("DROVEN_NOFAST", v->c_str(), 1);
  } else {
    unsetenv("DROVEN_NOFAST");
  }
#endif
}

// DROVEN_NOFAST is read once per process: checked in fresh processes, which flip the variable
// after their first build and must not see the change.
void build_and_exit_with_fast_path() {
  auto b = Block::build(0, {}, {}, {}, {}, 1e-5, 0.5, true, false);
  const bool first = b->fast_path;
  // Flips the switch to the opposite of what the first build saw: an empty value forbids the fast
  // path, removal permits it.
  set_nofast(first ? std::optional<std::string>("") : std::nullopt);
  auto again = Block::build(0, {}, {}, {}, {}, 1e-5, 0.5, true, false);
  // The units digit reports the first build, and 10 is added if the second agrees. So 11 is on and
  // stable, 10 is off and stable, and 0 or 1 means the change was noticed.
  std::exit((first ? 1 : 0) + (again->fast_path == first ? 10 : 0));
}

TEST(BlockBuildDeathTest, DrovenNofastSwitchesTheFastPathOffOncePerProcess) {
  // This style runs the test program anew for each child. A plain fork would inherit the answer
  // this process has already read and ignore the new value.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::optional<std::string> original = base::env_var("DROVEN_NOFAST");
  struct Case {
    const char* name;
    std::optional<std::string> value;
    int code;  // 10 + fast path
  };
  const Case cases[] = {
      {"absent", std::nullopt, 11},
      {"empty", std::string(), 10},
      {"any text", std::string("1"), 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to come before the child starts, since it takes its environment from this process. The
    // old value is put back after the loop.
    set_nofast(c.value);
    EXPECT_EXIT(build_and_exit_with_fast_path(), ::testing::ExitedWithCode(c.code), "");
  }
  set_nofast(original);
}

}  // namespace
