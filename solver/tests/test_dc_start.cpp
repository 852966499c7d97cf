#include "solver/src/lib/dc_start.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "compile_fixture.h"
#include "engine_fixtures.h"
#include "solver/src/mna/mna_system.h"
#include "solver/src/mna/operating_point.h"

namespace solver {
namespace {

using compile_test::circuit_of;

TEST(DcStart, GainScheduleSkipsStepsAboveTheTarget) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double target;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"board gain", 200000.0, {3, 10, 30, 100, 300, 1000, 3000, 10000, 20000, 200000}},
      {"base gain", 45000.0, {3, 10, 30, 100, 300, 1000, 3000, 10000, 20000, 45000}},
      {"5000", 5000.0, {3, 10, 30, 100, 300, 1000, 3000, 5000}},
      {"below the first step", 2.0, {2}},
      {"equal to a step", 300.0, {3, 10, 30, 100, 300, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dc_gain_schedule(c.target), c.expected);
  }
  const std::vector<double> all = dc_gain_schedule(nan);
  ASSERT_EQ(all.size(), 10u);
  EXPECT_EQ(all[8], 20000.0);
  EXPECT_TRUE(std::isnan(all[9]));
}

TEST(DcStart, DividerFromTheRailAndTheTransientLists) {
  const Circuit& c = engine_fixture::circuit();
  auto s = dc_start(c, engine_fixture::options(), 1e-5);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->x.size(), c.node_count - 1);
  // N3 = 10 V through 10k against 1k to N2, which the diodes clamp near a junction voltage;
  // at rest the inputs sit at 0 V.
  const double v2 = s->x[engine_fixture::node("N2") - 1];
  const double v3 = s->x[engine_fixture::node("N3") - 1];
  EXPECT_GT(v2, 0.3);
  EXPECT_LT(v2, 0.8);
  // KCL at N3: (10 - v3) / 10k = (v3 - v2) / 1k (the rail's own resistance is negligible).
  EXPECT_NEAR((10.0 - v3) / 1e4, (v3 - v2) / 1e3, 1e-6);
  // The input rests behind its 100 ohm source: KCL at IN.
  const double vin = s->x[engine_fixture::node("IN") - 1];
  const double v1 = s->x[engine_fixture::node("N1") - 1];
  EXPECT_NEAR(vin / 100.0, (v1 - vin) / 1000.0, 1e-7);
  EXPECT_EQ(s->capacitors.size(), 3u);
  EXPECT_EQ(s->cap_currents, std::vector<double>(3, 0.0));
  EXPECT_EQ(s->input1_node, engine_fixture::node("IN"));
  EXPECT_EQ(s->input2_node, engine_fixture::node("IN2"));
  EXPECT_EQ(s->circuit, &c);
  EXPECT_EQ(s->dt, 1e-5);
}

// Non-inverting amplifier of gain 11 around a macro op-amp whose offset is at most 5 mV: the
// continuation lands on the point a direct solve at the target gain finds, and the output at
// rest is the amplified offset.
TEST(DcStart, OpAmpPointAtTheTargetGain) {
  const Circuit c = circuit_of({{"U1", "", "B082D"}, {"RF", "100k", "R"}, {"RG", "10k", "R"}, {"RI", "1k", "R"}},
                               {{"IN", {"RI.1"}},
                                {"P", {"RI.2", "U1.3"}},
                                {"M", {"U1.2", "RF.2", "RG.1"}},
                                {"O", {"U1.1", "RF.1"}},
                                {"GND", {"RG.2"}}});
  for (double gain : {2.0, 5000.0, 200000.0}) {
    SCOPED_TRACE(gain);
    ModelOptions o;
    o.input1 = "IN";
    o.input2 = "IN";
    o.opamp_macros = true;
    o.opamp_gain = gain;
    auto s = dc_start(c, o, 1e-5);
    ASSERT_TRUE(s.ok()) << s.error();
    // The same network solved directly at the target gain from nothing.
    auto direct = compile_circuit(c, o, true);
    ASSERT_TRUE(direct.ok());
    auto x = dc_solve_source_stepping(MnaSystem(direct->devices, c.node_count - 1), std::nullopt);
    ASSERT_TRUE(x.ok());
    const std::size_t out = c.nodes.at("O") - 1;
    EXPECT_NEAR(s->x[out], (*x)[out], 1e-9);
    EXPECT_LE(std::fabs(s->x[out]), 11.0 * 0.005 * 1.001);
    // An op-amp section brings its compensation capacitance.
    EXPECT_EQ(s->capacitors.size(), 1u);
  }
}

TEST(DcStart, Failures) {
  const Circuit& c = engine_fixture::circuit();
  struct Case {
    const char* name;
    std::string input1, input2;
    std::string expected;
  };
  const Case cases[] = {
      {"second input missing", "IN", "NOPE", "model: vstup 2"},
      {"first input missing", "NOPE", "IN2", "model: vstup 1"},
      {"both missing", "NOPE", "NADA", "model: vstup 1"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ModelOptions o = engine_fixture::options();
    o.input1 = k.input1;
    o.input2 = k.input2;
    auto s = dc_start(c, o, 1e-5);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), k.expected);
  }
  const Circuit bad = circuit_of({{"R1", "xyz", "R"}}, {{"A", {"R1.1"}}, {"GND", {"R1.2"}}});
  ModelOptions o;
  o.input1 = "A";
  o.input2 = "A";
  auto s = dc_start(bad, o, 1e-5);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "R1: hodnota 'xyz'");
}

TEST(DcStart, NetworkWithoutCapacitors) {
  const Circuit c = circuit_of({{"R1", "1k", "R"}, {"R2", "1k", "R"}},
                               {{"A", {"R1.1"}}, {"B", {"R1.2", "R2.1"}}, {"GND", {"R2.2"}}});
  ModelOptions o;
  o.input1 = "A";
  o.input2 = "B";
  auto s = dc_start(c, o, 1e-5);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_TRUE(s->capacitors.empty());
  EXPECT_TRUE(s->cap_currents.empty());
  EXPECT_EQ(s->x, std::vector<double>(2, 0.0));
}

}  // namespace
}  // namespace solver
