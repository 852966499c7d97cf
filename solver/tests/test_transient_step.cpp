// Whole-circuit transient steps from the DC start, the diagnostic step, and the node helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "compile_fixture.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/dc_start.h"
#include "solver/src/lib/transient_step.h"

namespace solver {
namespace {

using compile_test::circuit_of;

// IN → 1k → N1, 1 µF from N1 to GND (τ = 1 ms); IN2 → 1k → GND.
const Circuit& rc() {
  static const Circuit c = circuit_of(
      {{"R1", "1k", "R"}, {"C1", "1u", "C"}, {"R2", "1k", "R"}},
      {{"IN", {"R1.1"}}, {"N1", {"R1.2", "C1.1"}}, {"IN2", {"R2.1"}}, {"GND", {"C1.2", "R2.2"}}});
  return c;
}

TransientStart rc_start(double dt) {
  ModelOptions o;
  o.input1 = "IN";
  o.input2 = "IN2";
  o.supplies.clear();
  auto s = dc_start(rc(), o, dt);
  if (!s.ok()) ADD_FAILURE() << s.error();
  return std::move(s).take();
}

// One node with capacitance 1 F and a conductance of −1 S to ground: a backward-Euler step h
// multiplies its voltage by 1 / (1 − h). From far away the step needs many damped Newton
// iterations: large moves fail, small ones converge.
struct Runaway {
  Circuit circuit;
  TransientStart start;
};

Runaway runaway(double v0) {
  Runaway r;
  r.circuit.nodes = {{"GND", 0}, {"N1", 1}};
  r.circuit.node_count = 2;
  r.start.devices = {R{.a = 1, .b = 0, .g = -1.0}};
  r.start.capacitors = {{1, 0, 1.0}};
  r.start.x = {v0};
  r.start.cap_currents = {0.0};
  r.start.circuit = &r.circuit;
  r.start.dt = 0.1;
  return r;
}

TEST(TransientStep, BackwardEulerStepOfAnRcLowPass) {
  TransientStart s = rc_start(1e-4);
  ASSERT_TRUE(transient_step_single(s, 1.0).ok());
  // IN through 100 Ω, then 1 kΩ into the companion C/h at N1; every node also has the
  // solver's 1 nS floor.
  const double g_in = 0.01, g_r = 0.001, g_c = 1e-6 / 1e-4, g_f = 1e-9;
  const double v_in = 0.01 / (g_in + g_r + g_f - g_r * g_r / (g_r + g_c + g_f));
  EXPECT_NEAR(s.voltage("N1"), g_r * v_in / (g_r + g_c + g_f), 1e-12);
  EXPECT_EQ(s.cap_currents, std::vector<double>{0.0});
}

TEST(TransientStep, DifferentialDrivesHalfEachWay) {
  TransientStart a = rc_start(1e-4);
  TransientStart b = rc_start(1e-4);
  ASSERT_TRUE(transient_step_differential(a, 2.0).ok());
  ASSERT_TRUE(transient_step(b, 1.0, -1.0, 1e-4, 0).ok());
  EXPECT_EQ(a.x, b.x);
  // Input 2: −1 V through 100 Ω (its compiled input resistor) into 1 kΩ.
  EXPECT_NEAR(a.voltage("IN2"), -0.01 / (0.01 + 0.001), 1e-7);
}

TEST(TransientStep, AStepThatFailsIsDoneAsTwoHalves) {
  Runaway whole = runaway(10.0);
  Runaway halves = runaway(10.0);
  ASSERT_TRUE(transient_step(whole.start, 0.0, 0.0, 0.8, 0).ok());
  ASSERT_TRUE(transient_step(halves.start, 0.0, 0.0, 0.4, 0).ok());
  ASSERT_TRUE(transient_step(halves.start, 0.0, 0.0, 0.4, 0).ok());
  EXPECT_EQ(whole.start.x, halves.start.x);
  EXPECT_NEAR(whole.start.x[0], 10.0 / (0.6 * 0.6), 1e-6);
  // The whole step on its own does not converge.
  Runaway once = runaway(10.0);
  EXPECT_FALSE(transient_step(once.start, 0.0, 0.0, 0.8, 6).ok());
}

TEST(TransientStep, AFailedStepLeavesTheStateUnchanged) {
  const struct {
    const char* name;
    double v0, h;
    unsigned depth;
  } cases[] = {
      // The first half step converges and the second does not.
      {"second half fails", 40.0, 0.8, 5},
      // Halving stops at depth 6 whatever depth the caller starts from.
      {"depth beyond six", 40.0, 0.8, 7},
      {"never converges", 1000.0, 0.99, 0},
  };
  {
    // The premise of the first case: from 40 V a step of 0.4 converges, the next one does not.
    Runaway r = runaway(40.0);
    ASSERT_TRUE(transient_step(r.start, 0.0, 0.0, 0.4, 6).ok());
    EXPECT_FALSE(transient_step(r.start, 0.0, 0.0, 0.4, 6).ok());
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Runaway r = runaway(c.v0);
    const auto st = transient_step(r.start, 0.0, 0.0, c.h, c.depth);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().rfind("transient krok nekonverguje: ", 0), 0u) << st.error();
    EXPECT_EQ(r.start.x, std::vector<double>{c.v0});
  }
}

TEST(TransientStep, StepsThatAreNotPositiveAreRefused) {
  for (double h : {0.0, -1e-4, std::numeric_limits<double>::quiet_NaN(), HUGE_VAL}) {
    SCOPED_TRACE(h);
    TransientStart s = rc_start(1e-4);
    const std::vector<double> x = s.x;
    const auto st = transient_step(s, 1.0, 0.0, h, 0);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().rfind("transient krok: neplatná dĺžka kroku ", 0), 0u) << st.error();
    EXPECT_EQ(s.x, x);
    s.dt = h;
    EXPECT_FALSE(transient_step_single(s, 1.0).ok());
  }
}

TEST(TransientStep, VoltageByName) {
  TransientStart s = rc_start(1e-4);
  ASSERT_TRUE(transient_step_single(s, 1.0).ok());
  Circuit c = rc();
  s.circuit = &c;
  EXPECT_EQ(s.voltage("GND"), 0.0);
  EXPECT_EQ(s.voltage("NOPE"), 0.0);
  EXPECT_EQ(s.voltage("N1"), s.x[c.nodes.at("N1") - 1]);
  // A node numbered after the start has no entry in x.
  const std::size_t before = c.node_count;
  EXPECT_EQ(c.node_or_add("LATER"), before);
  EXPECT_EQ(c.node_count, before + 1);
  EXPECT_EQ(c.node_or_add("LATER"), before);
  EXPECT_EQ(c.node_or_add("N1"), rc().nodes.at("N1"));
  EXPECT_EQ(c.node_count, before + 1);
  EXPECT_EQ(s.voltage("LATER"), 0.0);
  // Steps still run on the start's own unknowns.
  EXPECT_TRUE(transient_step_single(s, 1.0).ok());
}

TEST(DebugStep, PrintsOkAndLeavesTheStart) {
  TransientStart s = rc_start(1e-4);
  const std::vector<double> x = s.x;
  testing::internal::CaptureStdout();
  debug_step(s, 1.0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "debug_step: OK\n");
  EXPECT_EQ(s.x, x);
}

TEST(DebugStep, ListsTheSixWorstResidualsNaNFirst) {
  // Eight nodes fed by current sources; node 5's is not a number, so the solve fails and the
  // residuals at x = 0 are minus the source currents.
  Circuit c;
  c.nodes = {{"GND", 0}};
  for (int k = 1; k <= 8; ++k) c.nodes.emplace("N" + std::to_string(k), k);
  c.node_count = 9;
  TransientStart s;
  const double i[8] = {1e-3, -4e-3, 2e-3, 4e-3, std::numeric_limits<double>::quiet_NaN(), 5e-4, 3e-3, 1e-4};
  for (std::size_t k = 0; k < 8; ++k) {
    s.devices.push_back(R{.a = k + 1, .b = 0, .g = 1e-3});
    s.devices.push_back(Isrc{.a = k + 1, .b = 0, .i = i[k]});
  }
  s.x.assign(8, 0.0);
  s.x[1] = 0.25;
  s.circuit = &c;
  s.dt = 1e-4;
  testing::internal::CaptureStdout();
  debug_step(s, 0.0);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string want_tail =
      "  uzol N5: f=NaN A, v=0.000\n"
      "  uzol N2: f=4.250e-3 A, v=0.250\n"  // −(−4e-3) + 0.25 V · 1 mS
      "  uzol N4: f=-4.000e-3 A, v=0.000\n"
      "  uzol N7: f=-3.000e-3 A, v=0.000\n"
      "  uzol N3: f=-2.000e-3 A, v=0.000\n"
      "  uzol N1: f=-1.000e-3 A, v=0.000\n";
  ASSERT_GE(out.size(), want_tail.size()) << out;
  EXPECT_EQ(out.substr(0, 12), "debug_step: ");
  EXPECT_NE(out.find("OK"), 12u);
  EXPECT_EQ(out.substr(out.size() - want_tail.size()), want_tail) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 7);
}

TEST(DebugStep, AStepThatIsNotPositiveIsReported) {
  TransientStart s = rc_start(1e-4);
  s.dt = 0.0;
  testing::internal::CaptureStdout();
  debug_step(s, 1.0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "debug_step: transient krok: neplatná dĺžka kroku 0\n");
}

TEST(CircuitFile, LoadsANetlistFileOrSaysWhy) {
  const auto c = load_circuit_file(std::string(PELM_SOURCE_DIR) + "/solver/tests/data/opamp_stage.net");
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_TRUE(c->nodes.contains("OUT"));
  EXPECT_TRUE(c->nodes.contains("U1_x1"));
  const auto missing = load_circuit_file(std::string(PELM_SOURCE_DIR) + "/solver/tests/data/none.net");
  EXPECT_FALSE(missing.ok());
}

}  // namespace
}  // namespace solver
