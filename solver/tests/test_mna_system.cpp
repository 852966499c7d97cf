/*
 * Checks the starting state of an MNA system and its bypass cache, which replaces a device's
 * evaluation by the tangent at its last evaluated point while the terminal voltages stay within a
 * tolerance. The tests evaluate small systems through plain or full and compare residual, Jacobian
 * and cache record with closed formulas or with a system that has no bypass. Evaluations change
 * the cache, so the order of calls within a test matters. A guard in the system makes a second
 * simultaneous user of the cache fatal.
 */
#include "solver/src/mna/mna_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "solver/tests/mna_test_util.h"

using namespace solver;
using mna_test::full;
using mna_test::plain;
using mna_test::system_of;

namespace {

constexpr double kVt = 0.02585;
const Diode kDiode{.a = 1, .k = 0, .is_ = 1e-14, .n = 1.0};
// Ground is node 0, so the solution vectors used with this device read {drain, gate, source}.
const Pmos kPmos{.d = 1, .g = 2, .s = 3, .kp = 2e-3, .vt = -2.0, .lambda = 0.02};

double diode_i(double v) { return 1e-14 * (std::exp(v / kVt) - 1.0); }
double diode_g(double v) { return 1e-14 / kVt * std::exp(v / kVt); }

}  // namespace

TEST(MnaSystem, NewSystemHasNoPortNoBypassAndNoSwitches) {
  const MnaSystem sys({kDiode, kPmos}, 3);
  EXPECT_EQ(sys.devices.size(), 2u);
  EXPECT_EQ(sys.n, 3u);
  EXPECT_FALSE(sys.port.has_value());
  EXPECT_EQ(sys.bypass_tol, 0.0);
  EXPECT_TRUE(sys.bypass_cache.empty());
  EXPECT_FALSE(sys.use_omega_table || sys.symmetric_mos || sys.symmetric_jfet);
}

TEST(MnaSystem, SetBypassSizesOrEmptiesTheCache) {
  struct Case {
    const char* name;
    std::size_t devices;
    double tol;
    std::size_t records;
  };
  const Case cases[] = {{"on", 3, 1e-3, 3},
                        {"zero tolerance", 3, 0.0, 0},
                        {"negative tolerance", 3, -1.0, 0},
                        {"no devices", 0, 1e-3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MnaSystem sys(std::vector<Device>(c.devices, Device(kDiode)), 1);
    // Switching the cache on first makes the zero and negative cases prove that existing records
    // are dropped, not just that none are created.
    sys.set_bypass(1e-2);
    sys.set_bypass(c.tol);
    EXPECT_EQ(sys.bypass_tol, c.tol);
    ASSERT_EQ(sys.bypass_cache.size(), c.records);
    for (const auto& rec : sys.bypass_cache) {
      // NaN marks an empty slot: a distance to NaN never compares as within tolerance, so the
      // first evaluation has to miss.
      for (const double v : rec) EXPECT_TRUE(std::isnan(v));
    }
  }
}

TEST(Bypass, DiodeHitsReuseTheLastEvaluationAndMissesRefreshIt) {
  // Binary fractions keep the tolerance comparisons exact.
  constexpr double kTol = 0x1p-10;
  MnaSystem sys = system_of({kDiode}, 1);
  sys.set_bypass(kTol);
  struct Step {
    const char* name;
    double v;
    bool hit;
    double cached_v;  // slot 0 afterwards
  };
  // The steps build on each other, and distance counts from the last real evaluation, not the last
  // voltage. The third point lies 1.5 kTol from the second yet hits, being exactly kTol from
  // 0.625. The fourth moves the reference to 0.625 + 3 * kTol, so the fifth hits at half a kTol
  // from it.
  const Step steps[] = {
      {"empty cache misses", 0.625, false, 0.625},
      {"within tolerance hits", 0.625 + kTol / 2, true, 0.625},
      {"exactly at the tolerance hits", 0.625 - kTol, true, 0.625},
      {"beyond the tolerance misses", 0.625 + 3 * kTol, false, 0.625 + 3 * kTol},
      {"back near the new point hits", 0.625 + 2.5 * kTol, true, 0.625 + 3 * kTol},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const BypassRecord before = sys.bypass_cache[0];
    const auto st = plain(sys, {s.v});
    const BypassRecord& rec = sys.bypass_cache[0];
    EXPECT_EQ(rec[0], s.cached_v);
    if (s.hit) {
      EXPECT_EQ(rec[3], before[3]);
      EXPECT_EQ(rec[4], before[4]);
      EXPECT_EQ(st.jac[0], rec[4]);
      EXPECT_DOUBLE_EQ(st.res[0], rec[3] + rec[4] * (s.v - rec[0]));
      EXPECT_NE(st.res[0], diode_i(s.v));  // the tangent, not the exponential
    } else {
      EXPECT_DOUBLE_EQ(rec[3], diode_i(s.v));
      EXPECT_DOUBLE_EQ(rec[4], diode_g(s.v));
      EXPECT_DOUBLE_EQ(st.res[0], diode_i(s.v));
      // A diode fills slots 0, 3 and 4, for voltage, current and conductance; the rest stay NaN.
      for (const std::size_t unused : {1, 2, 5, 6, 7}) EXPECT_TRUE(std::isnan(rec[unused]));
    }
  }
}

TEST(Bypass, LimitedDiodeEvaluationNeitherReadsNorWritesTheCache) {
  MnaSystem sys = system_of({kDiode}, 1);
  sys.set_bypass(1e-3);
  (void)full(sys, {0.9});  // caches v = 0.9
  const BypassRecord cached = sys.bypass_cache[0];
  // The remembered 0.6 V makes the jump to 0.9 V too large, so the device is evaluated at a
  // limited voltage, which is left in memory[0]. Caching that under 0.9 V would be wrong.
  std::vector<double> memory = {0.6};
  const auto limited = full(sys, {0.9}, 1.0, &memory);
  ASSERT_TRUE(limited.limited);
  // Compared slot by slot because the unused slots are NaN, and NaN is unequal to itself.
  for (const std::size_t slot : {0, 3, 4}) EXPECT_EQ(sys.bypass_cache[0][slot], cached[slot]);
  EXPECT_DOUBLE_EQ(limited.jac[0] - 1e-9, diode_g(memory[0]));
  // An unlimited evaluation with a memory still uses the cache.
  memory = {0.9};
  const auto hit = full(sys, {0.9005}, 1.0, &memory);
  EXPECT_FALSE(hit.limited);
  EXPECT_EQ(hit.jac[0] - 1e-9, cached[4]);
}

TEST(Bypass, PmosHitNeedsTheSameOrientationAndAllThreeTerminals) {
  MnaSystem sys = system_of({kPmos}, 3);
  sys.set_bypass(1e-3);
  (void)plain(sys, {5.0, 3.0, 5.0});
  // Equal drain and source voltages take the source as the higher terminal.
  const BypassRecord rec = sys.bypass_cache[0];
  EXPECT_EQ(rec[0], 5.0);
  EXPECT_EQ(rec[1], 3.0);
  EXPECT_EQ(rec[2], 5.0);
  EXPECT_EQ(rec[6], 0.0);
  EXPECT_EQ(rec[7], 2.0);

  struct Case {
    const char* name;
    std::vector<double> x;
    bool hit;
  };
  const Case cases[] = {
      {"all terminals within tolerance", {4.9995, 3.0008, 5.0}, true},
      {"drain above source flips the orientation", {5.0004, 3.0, 5.0}, false},
      {"gate beyond tolerance", {4.9995, 3.002, 5.0}, false},
      {"source beyond tolerance", {4.9995, 3.0, 5.0015}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A miss rewrites the record, so each case works on its own copy.
    MnaSystem probe = sys;  // same cache contents
    const auto st = plain(probe, c.x);
    MnaSystem off = system_of({kPmos}, 3);
    const auto exact = plain(off, c.x);
    if (c.hit) {
      EXPECT_EQ(probe.bypass_cache[0], rec);  // all eight slots are numbers
      const double vsd = c.x[2] - c.x[0], vsg = c.x[2] - c.x[1];
      // Tangent in two variables: rec[5] scales the change in source-drain voltage and rec[4] the
      // change in source-gate voltage. In the hit case these are 0.0005 - 0 and 1.9992 - 2.
      const double i = rec[3] + rec[5] * (vsd - (rec[2] - rec[0])) + rec[4] * (vsg - rec[7]);
      EXPECT_DOUBLE_EQ(st.res[2], i);
      EXPECT_EQ(st.jac[2 * 3 + 1], -rec[4]);  // J[hi][g] with the source as hi
      EXPECT_NE(st.res[2], exact.res[2]);
    } else {
      EXPECT_EQ(st.res, exact.res);
      EXPECT_EQ(st.jac, exact.jac);
      EXPECT_EQ(probe.bypass_cache[0][0], c.x[0]);
    }
  }
}

TEST(Bypass, SwitchedOffCacheIsNotConsulted) {
  MnaSystem sys = system_of({kDiode, Diode{.a = 1, .k = 0, .is_ = 2e-14, .n = 1.0}}, 1);
  sys.set_bypass(1e-3);
  sys.bypass_cache.resize(1);  // the second device lies beyond the cache: never cached
  (void)plain(sys, {0.6});
  auto near = plain(sys, {0.6005});
  EXPECT_NE(near.res[0], diode_i(0.6005) + 2e-14 * (std::exp(0.6005 / kVt) - 1.0));
  // Taking away the first diode's tangent at 0.5 mV from its cached point must leave the second
  // diode's exact current.
  EXPECT_DOUBLE_EQ(near.res[0] - (sys.bypass_cache[0][3] + sys.bypass_cache[0][4] * 0.0005),
                   2e-14 * (std::exp(0.6005 / kVt) - 1.0));
  sys.set_bypass(0.0);
  near = plain(sys, {0.6005});
  EXPECT_DOUBLE_EQ(near.res[0], diode_i(0.6005) + 2e-14 * (std::exp(0.6005 / kVt) - 1.0));
}

TEST(MnaSystemDeathTest, SecondWriterOfTheCacheIsFatal) {
  MnaSystem sys = system_of({kDiode}, 1);
  sys.set_bypass(1e-3);
  sys.bypass_guard.acquire();
  // A copy gets a fresh guard.
  const MnaSystem copy = sys;
  EXPECT_EQ(plain(copy, {0.6}).res.size(), 1u);
  // The guard is still held, so evaluating sys acts as the second caller. The abort happens in a
  // child process, and the test can go on to release the guard and evaluate normally.
  EXPECT_DEATH((void)plain(sys, {0.6}), "two callers");
  sys.bypass_guard.release();
  EXPECT_EQ(plain(sys, {0.6}).res.size(), 1u);
}
