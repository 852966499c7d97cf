// Operating points of a whole circuit: the DC system, source stepping with the node names,
// and op-amp gain continuation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "compile_fixture.h"
#include "solver/src/lib/dc_analysis.h"

namespace solver {
namespace {

using compile_test::circuit_of;

// IN (input 1 behind 100 Ω) → 1k → N1 → 1k → GND; a follower U1 of N1 drives OUT; IN2 (input
// 2) → 1k → GND.
const Circuit& circuit() {
  static const Circuit c = circuit_of({{"R1", "1k", "R"}, {"R2", "1k", "R"}, {"R3", "1k", "R"}, {"U1", "", "B082D"}},
                                      {{"IN", {"R1.1"}},
                                       {"N1", {"R1.2", "R2.1", "U1.3"}},
                                       {"OUT", {"U1.1", "U1.2"}},
                                       {"IN2", {"R3.1"}},
                                       {"GND", {"R2.2", "R3.2"}}});
  return c;
}

ModelOptions options() {
  ModelOptions o;
  o.input1 = "IN";
  o.input2 = "IN2";
  o.input1_volts = 2.1;
  o.supplies.clear();
  o.opamp_gain = 1000.0;
  return o;
}

// Every solve of this record fails: its input source is not a number.
ModelOptions failing() {
  ModelOptions o = options();
  o.input1_volts = std::numeric_limits<double>::quiet_NaN();
  return o;
}

TEST(DcAnalysis, OperatingPointNamesEveryNode) {
  const auto op = dc_operating_point(circuit(), options());
  ASSERT_TRUE(op.ok()) << op.error();
  EXPECT_EQ(op->x.size(), circuit().node_count - 1);
  EXPECT_EQ(op->voltages.size(), circuit().nodes.size());
  for (const auto& [name, node] : circuit().nodes) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(op->voltages.contains(name));
    EXPECT_EQ(op->voltages.at(name), node == 0 ? 0.0 : op->x[node - 1]);
  }
  EXPECT_EQ(op->voltages.at("GND"), 0.0);
  // 2.1 V behind 100 Ω into 2 kΩ: 2 V at IN, 1 V at N1, followed at OUT.
  EXPECT_NEAR(op->voltages.at("IN"), 2.0, 1e-6);
  EXPECT_NEAR(op->voltages.at("N1"), 1.0, 1e-6);
  EXPECT_NEAR(op->voltages.at("OUT"), 1.0, 2e-3);
}

TEST(DcAnalysis, SystemIsTheDcFormOfTheCircuit) {
  const auto sys = dc_system(circuit(), options());
  ASSERT_TRUE(sys.ok()) << sys.error();
  EXPECT_EQ(sys->n, circuit().node_count - 1);
  EXPECT_FALSE(sys->port.has_value());
  EXPECT_TRUE(sys->bypass_cache.empty());
  ModelOptions bad = options();
  bad.resistances.insert_or_assign("R2", 0.0);
  const auto op = dc_operating_point(circuit(), bad);
  ASSERT_FALSE(op.ok());
  EXPECT_EQ(op.error(), "R2: hodnota '0'");
}

TEST(DcAnalysis, GainContinuationEndsAtTheTarget) {
  const auto driven = analysis_driver(circuit(), options());
  const auto direct = dc_operating_point(circuit(), options());
  ASSERT_TRUE(driven.ok()) << driven.error();
  ASSERT_TRUE(direct.ok());
  for (std::size_t k = 0; k < direct->x.size(); ++k) EXPECT_NEAR(driven->x[k], direct->x[k], 1e-9) << k;
  EXPECT_EQ(driven->voltages.size(), circuit().nodes.size());
}

TEST(DcAnalysis, GainsAboveTheTargetAreSkipped) {
  // The error names the last scheduled gain: the target, not 20000.
  const struct {
    double target;
    std::string gain;
  } cases[] = {{3.0, "gain 3: "}, {50.0, "gain 50: "}, {200000.0, "gain 200000: "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    ModelOptions o = failing();
    o.opamp_gain = c.target;
    const auto op = analysis_driver(circuit(), o);
    ASSERT_FALSE(op.ok());
    const auto single = dc_operating_point(circuit(), o);
    ASSERT_FALSE(single.ok());
    EXPECT_EQ(op.error(), c.gain + single.error());
  }
}

TEST(DcAnalysis, AGuessIsNeverAnOperatingPoint) {
  // Every solve fails: the caller's guess comes back as the last error, not as a result.
  const std::vector<double> guess(circuit().node_count - 1, 0.25);
  const auto op = analysis_driver(circuit(), failing(), guess);
  ASSERT_FALSE(op.ok());
  EXPECT_EQ(op.error().rfind("gain 1000: ", 0), 0u) << op.error();
}

TEST(DcAnalysis, AGuessOfAnotherLengthIsAnError) {
  const std::vector<double> short_guess(2, 0.0);
  const std::string want = "odhad nemá " + std::to_string(circuit().node_count - 1) + " hodnôt";
  const auto a = dc_operating_point(circuit(), options(), short_guess);
  const auto b = analysis_driver(circuit(), options(), short_guess);
  ASSERT_FALSE(a.ok());
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(a.error(), want);
  EXPECT_EQ(b.error(), want);
  const std::vector<double> guess(circuit().node_count - 1, 0.0);
  EXPECT_TRUE(dc_operating_point(circuit(), options(), guess).ok());
}

}  // namespace
}  // namespace solver
