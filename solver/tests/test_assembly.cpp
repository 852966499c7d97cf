/*
 * Checks how devices are stamped into a dense Jacobian and residual: first the rules that limit
 * how far a diode or op-amp may move between iterations, then the assembly functions built on the
 * stamps. Expected values come from closed forms written here or from full(), which stamps into
 * fresh zero buffers and serves as the reference. The limit memory holds one evaluation point per
 * device and is rewritten by each limited stamp. The pattern is a list of row-major Jacobian
 * indices, recorded by the first assembly and then used to clear the matrix, so that first call
 * has to come before any reuse.
 */
#include "solver/src/mna/assembly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "solver/tests/mna_test_util.h"
#include "testsupport/alloc_counter.h"

using namespace solver;
using mna_test::full;
using mna_test::system_of;

namespace {

// Has to equal the thermal voltage used by the stamps, because the expected currents and slopes
// are computed from it.
constexpr double kVt = 0.02585;
// As a memory entry NaN means that the device has no remembered point, so it is evaluated where x
// puts it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// e^u continued by its tangent above u = 40, and its derivative.
double expc(double u) { return u <= 40.0 ? std::exp(u) : std::exp(40.0) * (u - 39.0); }
// Capped at e^40 to match the tangent above: at u = 41 expc gives 2 e^40 and the slope is still
// e^40.
double expc_slope(double u) { return std::exp(std::min(u, 40.0)); }

// Diode current at l, extended linearly to v (no breakdown).
double diode_residual(double is, double nvt, double l, double v) {
  // The tangent at l read off at v. With l == v the second term vanishes and the plain diode
  // current is left, which lets the same helper serve limited and unlimited cases.
  return is * (expc(l / nvt) - 1.0) + is / nvt * expc_slope(l / nvt) * (v - l);
}

}  // namespace

// The first two rows follow l = m + Vt ln(1 + (v - m) / Vt) for a positive remembered point m and
// l = Vt ln(v / Vt) for a negative one: 0.02585 ln(2 / 0.02585) = 0.11241. The -1.0 to 0.7 step is
// large but ends below vcrit, so it passes. The fall from 5 to 1 would make the logarithm's
// argument negative, and the result is vcrit instead.
TEST(Limiting, JunctionRule) {
  const Diode d{.a = 1, .k = 0, .is_ = 1e-14, .n = 1.0};
  const double vcrit = kVt * std::log(kVt / (std::sqrt(2.0) * 1e-14));
  ASSERT_NEAR(vcrit, 0.72985, 5e-6);
  struct Case {
    const char* name;
    double memory;
    double v;
    double l;  // expected evaluation point
    double tol;
    bool limited;
  };
  // The tolerance 5e-6 goes with points written to five decimals; 0.0 demands that v comes through
  // unchanged.
  const Case cases[] = {
      {"forward jump from a positive point", 0.6, 2.0, 0.70366, 5e-6, true},
      {"forward jump from a negative point", -0.2, 2.0, 0.11241, 5e-6, true},
      {"small step", 0.65, 0.68, 0.68, 0.0, false},
      {"no remembered point", kNaN, 2.0, 2.0, 0.0, false},
      {"large step below vcrit", -1.0, 0.7, 0.7, 0.0, false},
      {"large fall to above vcrit", 5.0, 1.0, vcrit, 1e-15, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> memory = {c.memory};
    // The stamp replaces memory[0] with the point it used, which is how the chosen l becomes
    // visible below.
    const auto s = full(system_of({d}, 1), {c.v}, 1.0, &memory);
    EXPECT_EQ(s.limited, c.limited);
    EXPECT_NEAR(memory[0], c.l, c.tol);
    const double l = memory[0];
    // The floor current 1e-9 v is taken off first. It depends on the actual node voltage v, while
    // the diode is linearised at l.
    EXPECT_NEAR(s.res[0] - 1e-9 * c.v, diode_residual(1e-14, kVt, l, c.v),
                1e-12 * std::fabs(diode_residual(1e-14, kVt, l, c.v)));
    // The slope is taken at l, not at v. For the jump from 0.6 to 2.0 that is the conductance at
    // about 0.704 V.
    EXPECT_NEAR(s.jac[0] - 1e-9, 1e-14 / kVt * expc_slope(l / kVt), 1e-12 * s.jac[0]);
  }
}

// The remembered quantity is the normalised input gain (V(p) - V(m)) / vmax, not a voltage.
TEST(Limiting, OpAmpInputRule) {
  // gain = vmax, so the normalised input is V(p) - V(m) = V(p).
  const OpAmp o{.p = 1, .m = 0, .o = 2, .gain = 13.0, .vmax = 13.0, .gout = 0.01};
  struct Case {
    const char* name;
    double memory;
    double h;
    double l;
    bool limited;
  };
  // From 2 the largest step is 0.5 * 2 + 4 = 5, so -4 is held at -3 while 3 passes. From 10 the
  // bound would be 9, yet 30 is accepted because both ends lie in the same saturation; going to
  // -10 crosses to the other one and stops at 0.
  const Case cases[] = {
      {"jump between the saturated sides", 10.0, -10.0, 0.0, true},
      {"limit dropped inside one saturation", 10.0, 30.0, 30.0, false},
      {"step bounded by 0.5 |m| + 4", 0.0, 5.0, 4.0, true},
      {"step bounded downwards", 2.0, -4.0, -3.0, true},
      {"step within the bound", 2.0, 3.0, 3.0, false},
      {"no remembered point", kNaN, 30.0, 30.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second entry belongs to no device and must stay NaN, which the last check confirms.
    std::vector<double> memory = {c.memory, kNaN};
    const double vo = 1.5;
    const auto s = full(system_of({o}, 2), {c.h, vo}, 1.0, &memory);
    EXPECT_EQ(s.limited, c.limited);
    EXPECT_EQ(memory[0], c.l);
    const double t = std::tanh(c.l);
    // Output current gout (vo - vmax tanh), with tanh replaced by its tangent at l and read off at
    // h. For l = h the last term is zero.
    const double f = 0.01 * (vo - 13.0 * t - 13.0 * (1.0 - t * t) * (c.h - c.l));
    EXPECT_NEAR(s.res[1] - 1e-9 * vo, f, 1e-13);
    EXPECT_TRUE(std::isnan(memory[1]));
  }
}

TEST(Limiting, WithoutMemoryEveryDeviceIsEvaluatedAtX) {
  const Diode d{.a = 1, .k = 0, .is_ = 1e-14, .n = 1.0};
  // 2 V is about 77 Vt, beyond the bend at 40, so the expected conductance uses the capped slope
  // e^40.
  const auto s = full(system_of({d}, 1), {2.0});
  EXPECT_FALSE(s.limited);
  EXPECT_NEAR(s.jac[0] - 1e-9, 1e-14 / kVt * expc_slope(2.0 / kVt), 1e-12 * s.jac[0]);
}

TEST(Limiting, InitLimitMemory) {
  const std::vector<Device> devices = {
      Diode{.a = 2, .k = 1, .is_ = 1e-14, .n = 1.0},
      R{.a = 1, .b = 0, .g = 1.0},
      OpAmp{.p = 0, .m = 1, .o = 2, .gain = 1e5, .vmax = 13.0, .gout = 0.01},
  };
  const std::vector<double> x = {0.25, 0.9};
  // Shorter and longer vectors both have to end with one entry per device, and no 42 may survive.
  for (const std::size_t before : {0u, 1u, 5u}) {
    SCOPED_TRACE(before);
    std::vector<double> memory(before, 42.0);
    init_limit_memory(devices, x, memory);
    ASSERT_EQ(memory.size(), 3u);
    // Diode entries hold V(a) - V(k), here node 2 minus node 1.
    EXPECT_EQ(memory[0], 0.9 - 0.25);
    // A resistor has nothing to limit, but keeps its slot so that memory indices equal device
    // indices.
    EXPECT_TRUE(std::isnan(memory[1]));
    EXPECT_EQ(memory[2], 1e5 * (0.0 - 0.25) / 13.0);
  }
}

// The pattern depends on the values at the first point, not on the device topology alone. In the
// saturated stage 1 V times gm = 1 asks for 1 A against a limit of 1e-3 A, the input slope comes
// out as zero, and index 2 (row of node 2, column of node 1) is not recorded.
TEST(Assembly, FirstAssemblyRecordsTheNonZeroPattern) {
  struct Case {
    const char* name;
    std::vector<Device> devices;
    std::size_t n;
    std::vector<std::size_t> pattern;
  };
  const std::vector<Case> cases = {
      // The floor makes the diagonal non-zero even for an isolated node.
      {"resistor between two nodes", {R{.a = 1, .b = 2, .g = 1e-3}}, 2, {0, 1, 2, 3}},
      {"isolated third node", {R{.a = 1, .b = 2, .g = 1e-3}}, 3, {0, 1, 3, 4, 8}},
      {"a NaN counts as non-zero",
       {R{.a = 1, .b = 0, .g = 1.0}, Gyr{.a = 1, .b = 0, .c = 2, .d = 0, .g = kNaN}},
       2,
       {0, 1, 2, 3}},
      {"saturated op-amp stage stamps no input conductance",
       {OpAmp2{.p = 1, .m = 0, .x = 2, .o = 0, .gm = 1.0, .ilim = 1e-3, .vmax = 13.0, .gout = 0.01, .vdb = 1e-4}},
       2,
       {0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MnaSystem sys = system_of(c.devices, c.n);
    // The buffers start at 5.0 because the first assembly has no pattern to go by and must clear
    // everything itself.
    std::vector<double> jac(c.n * c.n, 5.0), res(c.n, 5.0);
    std::vector<std::size_t> pattern;
    assemble_with_pattern(sys, std::vector<double>(c.n, 1.0), 1.0, jac, res, pattern);
    EXPECT_EQ(pattern, c.pattern);
    const auto ref = full(sys, std::vector<double>(c.n, 1.0));
    for (std::size_t i = 0; i < jac.size(); ++i) {
      // NaN compares unequal even to itself, so these entries need their own check.
      if (std::isnan(ref.jac[i])) {
        EXPECT_TRUE(std::isnan(jac[i]));
      } else {
        EXPECT_EQ(jac[i], ref.jac[i]) << i;
      }
    }
  }
}

TEST(Assembly, LaterAssembliesClearOnlyThePattern) {
  // Node 3 touches no device, so the pattern is 0, 1, 3, 4 and the floor's 8. Indices 2, 5, 6 and
  // 7 stay outside it.
  const MnaSystem sys = system_of({R{.a = 1, .b = 2, .g = 1e-3}, Isrc{.a = 0, .b = 1, .i = 2e-3}}, 3);
  std::vector<double> jac(9, 0.0), res(3, 0.0);
  std::vector<std::size_t> pattern;
  const std::vector<double> x = {1.0, 0.5, 0.0};
  assemble_with_pattern(sys, x, 1.0, jac, res, pattern);
  const auto first_jac = jac;
  const auto first_res = res;
  // The offset marks stale content: entries in the pattern must lose it, the others must keep it.
  // The residual is cleared in full, so its -7 must vanish.
  for (double& v : jac) v += 3.0;
  for (double& v : res) v = -7.0;
  assemble_with_pattern(sys, x, 1.0, jac, res, pattern);
  EXPECT_EQ(res, first_res);
  for (std::size_t i = 0; i < 9; ++i) {
    const bool in_pattern = std::find(pattern.begin(), pattern.end(), i) != pattern.end();
    EXPECT_EQ(jac[i], in_pattern ? first_jac[i] : first_jac[i] + 3.0) << i;
  }
  // lambda reaches the sources through the assembly.
  assemble_with_pattern(sys, x, 0.5, jac, res, pattern);
  // The source draws its current out of node 1, adding lambda * 2e-3 to that residual; halving
  // lambda changes it by -1e-3.
  EXPECT_DOUBLE_EQ(res[0] - first_res[0], (0.5 - 1.0) * 2e-3);
}

TEST(AssemblyDeathTest, PatternIndexOutsideTheJacobianIsFatal) {
  const MnaSystem sys = system_of({}, 2);
  std::vector<double> jac(4, 0.0), res(2, 0.0);
  // A 2 by 2 Jacobian has indices 0 to 3, so 4 is the first one out of range.
  std::vector<std::size_t> pattern = {0, 4};
  const std::vector<double> x = {0.0, 0.0};
  EXPECT_DEATH(assemble_with_pattern(sys, x, 1.0, jac, res, pattern), "pattern index");
}

// The diode and the gyrator must leave no trace in the matrix. The resistor from ground to node 2
// adds only to that node's diagonal.
TEST(Assembly, LinearConductanceMatrixHoldsTheFloorAndTheResistors) {
  const MnaSystem sys = system_of({R{.a = 1, .b = 2, .g = 2.0}, Diode{.a = 1, .k = 0, .is_ = 1e-14, .n = 1.0},
                                   R{.a = 0, .b = 2, .g = 0.5}, Gyr{.a = 1, .b = 0, .c = 2, .d = 0, .g = 1.0}},
                                  2);
  for (const std::size_t before : {0u, 4u, 9u}) {
    SCOPED_TRACE(before);
    std::vector<double> g(before, 8.0);
    linear_conductance_matrix(sys, g);
    // The comparison is exact, so the sums are written with the floor first and the resistors in
    // device order.
    EXPECT_EQ(g, (std::vector<double>{1e-9 + 2.0, -2.0, -2.0, 1e-9 + 2.0 + 0.5}));
  }
}

TEST(Assembly, AssemblyAllocatesNothingOnceThePatternIsRecorded) {
  MnaSystem sys = system_of({R{.a = 1, .b = 2, .g = 1e-3}, Diode{.a = 2, .k = 0, .is_ = 1e-14, .n = 1.0},
                             OpAmp{.p = 1, .m = 2, .o = 3, .gain = 1e5, .vmax = 13.0, .gout = 0.01}},
                            3);
  const std::vector<double> x = {0.1, 0.6, 2.0};
  std::vector<double> jac(9), res(3), g(9), memory;
  std::vector<std::size_t> pattern;
  // These two calls run before counting starts because they grow pattern and memory to their final
  // size.
  assemble_with_pattern(sys, x, 1.0, jac, res, pattern);
  init_limit_memory(sys.devices, x, memory);
  std::size_t allocations = 0;
  {
    testsupport::AllocCounter counter;
    assemble_with_pattern(sys, x, 1.0, jac, res, pattern);
    init_limit_memory(sys.devices, x, memory);
    linear_conductance_matrix(sys, g);
    (void)assemble_limited(sys, x, &memory, 1.0, jac, res, pattern);
    (void)assemble_full(sys, x, 1.0, jac, res);
    // Copied out while the counter is alive, so that the EXPECT below stays outside the counted
    // region.
    allocations = counter.count();
  }
  EXPECT_EQ(allocations, 0u);
}

namespace {

// Stamps that exercise every write path: a resistor, a diode far forward (a limiting
// candidate), an op-amp and a current source scaled by lambda.
MnaSystem mixed_system() {
  return system_of(
      {R{.a = 1, .b = 2, .g = 1e-3}, Diode{.a = 2, .k = 0, .is_ = 1e-14, .n = 1.0},
       OpAmp{.p = 1, .m = 2, .o = 3, .gain = 1e5, .vmax = 13.0, .gout = 0.01}, Isrc{.a = 0, .b = 1, .i = 2e-3}},
      3);
}

void expect_same(const std::vector<double>& got, const std::vector<double>& want) {
  // Stops this helper before the loop could index past the shorter vector; the calling test
  // carries on.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (std::isnan(want[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << i;
    } else {
      EXPECT_EQ(got[i], want[i]) << i;
    }
  }
}

}  // namespace

TEST(Assembly, AssembleFullIsTheStampAtThePointOverClearedBuffers) {
  const MnaSystem sys = mixed_system();
  struct Case {
    const char* name;
    std::vector<double> x;
    double lambda;
  };
  const Case cases[] = {
      {"at rest", {0.0, 0.0, 0.0}, 1.0},
      {"diode far forward, no limiting", {1.0, 2.0, 5.0}, 1.0},
      {"sources at half strength", {0.3, 0.6, -1.0}, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // NaN survives any addition, so one Jacobian entry that is stamped without being cleared shows
    // up as NaN.
    std::vector<double> jac(9, kNaN), res(3, 4.0);
    EXPECT_FALSE(assemble_full(sys, c.x, c.lambda, jac, res));
    const auto ref = full(sys, c.x, c.lambda);
    expect_same(jac, ref.jac);
    expect_same(res, ref.res);
  }
}

TEST(Assembly, AssembleLimitedStampsWithTheMemoryOnlyOverARecordedPattern) {
  // One diode, is = 1e-14, n = 1, remembered at 0.6 V and driven to 2 V: the junction rule
  // evaluates it at l = 0.6 + Vt ln(1 + 1.4 / Vt) = 0.70366 V.
  const MnaSystem sys = system_of({Diode{.a = 1, .k = 0, .is_ = 1e-14, .n = 1.0}}, 1);
  const double l = 0.6 + kVt * std::log(1.0 + 1.4 / kVt);
  ASSERT_NEAR(l, 0.70366, 5e-6);
  struct Case {
    const char* name;
    bool with_memory;
    bool recorded;  // pattern recorded before the call
    bool limited;   // expected answer
    double at;      // expected evaluation point
    double memory_after;
  };
  // With an empty pattern the call assembles without limiting, records the pattern and leaves the
  // memory at 0.6. Limiting therefore takes effect only from the next call on.
  const Case cases[] = {
      {"memory and pattern: limited", true, true, true, l, l},
      {"memory, empty pattern: plain assembly", true, false, false, 2.0, 0.6},
      {"no memory: plain assembly", false, true, false, 2.0, 0.6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> memory = {0.6};
    std::vector<std::size_t> pattern;
    if (c.recorded) pattern = {0};
    std::vector<double> jac = {9.0}, res = {9.0};
    const bool limited = assemble_limited(sys, std::vector<double>{2.0}, c.with_memory ? &memory : nullptr, 1.0, jac,
                                          res, pattern);
    EXPECT_EQ(limited, c.limited);
    EXPECT_EQ(pattern, std::vector<std::size_t>{0});
    EXPECT_EQ(memory[0], c.memory_after);
    const double g = 1e-14 / kVt * expc_slope(c.at / kVt);
    EXPECT_NEAR(jac[0], 1e-9 + g, 1e-12 * g);
    // The floor term uses the applied 2 V in all three cases; only the diode's evaluation point
    // varies.
    const double f = 1e-9 * 2.0 + diode_residual(1e-14, kVt, c.at, 2.0);
    EXPECT_NEAR(res[0], f, 1e-12 * std::fabs(f));
  }
}

TEST(Assembly, AssembleLimitedClearsOnlyThePatternAndMatchesTheLimitedStamp) {
  const MnaSystem sys = mixed_system();
  const std::vector<double> x = {1.0, 2.0, 5.0};
  const std::vector<double> start = {0.2, 0.6, 1.0};
  std::vector<double> jac(9), res(3), memory;
  std::vector<std::size_t> pattern;
  assemble_with_pattern(sys, start, 1.0, jac, res, pattern);
  init_limit_memory(sys.devices, start, memory);
  // Copied before either stamp, since both overwrite their memory and must start from the same
  // points.
  std::vector<double> ref_memory = memory;
  const auto ref = full(sys, x, 0.5, &ref_memory);
  // The diode goes from 0.6 V to 2 V, so limiting is certain to act; otherwise the comparison
  // would say nothing about it.
  ASSERT_TRUE(ref.limited);
  for (double& v : jac) v += 3.0;
  EXPECT_TRUE(assemble_limited(sys, x, &memory, 0.5, jac, res, pattern));
  expect_same(memory, ref_memory);
  expect_same(res, ref.res);
  for (std::size_t i = 0; i < 9; ++i) {
    const bool in_pattern = std::find(pattern.begin(), pattern.end(), i) != pattern.end();
    // Outside the pattern the stamps add onto whatever is there, hence the reference plus the
    // offset.
    EXPECT_EQ(jac[i], in_pattern ? ref.jac[i] : ref.jac[i] + 3.0) << i;
  }
}

TEST(Assembly, ResidualAtIsTheUnlimitedResidualAtFullSourceStrength) {
  // Closed form for a resistor g between nodes 1 and 2 fed by 5 mA into node 1:
  // f1 = g (v1 - v2) + 1e-9 v1 - 5e-3, f2 = g (v2 - v1) + 1e-9 v2.
  const MnaSystem divider = system_of({R{.a = 1, .b = 2, .g = 1e-3}, Isrc{.a = 1, .b = 0, .i = 5e-3}}, 2);
  const std::vector<double> x = {3.0, 1.0};
  const auto f = residual_at(divider, x);
  ASSERT_EQ(f.size(), 2u);
  // Worked out, f1 = 2e-3 + 3e-9 - 5e-3 = -2.999997e-3; the source enters at full strength.
  EXPECT_NEAR(f[0], 1e-3 * 2.0 + 1e-9 * 3.0 - 5e-3, 1e-18);
  EXPECT_NEAR(f[1], -1e-3 * 2.0 + 1e-9 * 1.0, 1e-18);

  const MnaSystem sys = mixed_system();
  const std::vector<double> y = {1.0, 2.0, 5.0};
  // With 2 V across the diode, any limiting inside residual_at would show as a difference here.
  expect_same(residual_at(sys, y), full(sys, y).res);
}

TEST(AssemblyDeathTest, AssembleLimitedChecksThePattern) {
  const MnaSystem sys = system_of({Diode{.a = 1, .k = 0, .is_ = 1e-14, .n = 1.0}}, 1);
  std::vector<double> jac(1, 0.0), res(1, 0.0), memory = {0.6};
  // The only valid index of a 1 by 1 Jacobian is 0. The pattern is non-empty and memory is passed,
  // so the call takes the limited path rather than plain assembly.
  std::vector<std::size_t> pattern = {1};
  const std::vector<double> x = {2.0};
  EXPECT_DEATH(assemble_limited(sys, x, &memory, 1.0, jac, res, pattern), "pattern index");
}
