/*
 * Drives the auxiliary block's sample function, its sub-step function and its five-node network
 * solve, and compares each with something worked out independently. Most tests copy a block before
 * a call, advance the original and the copy by different routes, and compare them through state_of
 * or nodes_of. Several of these comparisons are exact, so both routes must do the same arithmetic
 * in the same order. The network solve is checked against a slower Newton solution built from
 * ordinary devices, starting from the same capacitor voltages and currents. A copy must therefore
 * be taken before the call that advances the block.
 */
#include "solver/src/rt/aux_block.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "solver/generated/composite_stored.h"
#include "solver/src/m3/tolerance.h"
#include "solver/src/mna/device.h"
#include "solver/src/mna/mna_system.h"
#include "solver/src/mna/newton.h"
#include "solver/src/mna/nr_workspace.h"
#include "solver/src/rt/aux_network.h"
#include "testsupport/alloc_counter.h"

namespace {

using namespace solver;
namespace an = aux_network;

constexpr double kDt = 1.0 / 96000.0;
constexpr double kRectGain = 1.4680851063829787;

// The fields a held sample or a repeated step must reproduce.
std::vector<double> state_of(const AuxBlock& b) {
  // prev_out and the failure counter are not in this list, so a test that cares about them has to
  // check them itself. A NaN in any field makes two lists unequal, even when both hold it.
  std::vector<double> s = {b.i_cap_hold1, b.i_cap_hold2, b.i_cap_out,      b.rect_i_discharge, b.rect_i_charge,
                           b.rect_cap_v,  b.rect_out,    b.v_hold1,        b.v_hold2,          b.v_out,
                           b.v_drive,     b.v_link,      b.shaper_diode_v, b.amp_out};
  for (const auto& [a, c] : b.input_history) {
    s.push_back(a);
    s.push_back(c);
  }
  return s;
}

// A block that has run a while on a 3 V, 2 kHz tone: every capacitor charged.
AuxBlock charged_block(double rs, bool fast) {
  // aux_block_configure puts net_diode_rs back to 0, so the resistance is set once the block is
  // created and configured. One period of the tone is 48 samples, so 200 samples cover a little
  // over four.
  AuxBlock b = AuxBlock::create(kDt, ModelOptions{});
  b.net_diode_rs = rs;
  b.fast = fast;
  for (int k = 0; k < 200; ++k) aux_block_process(b, 3.0 * std::sin(2.0 * 3.141592653589793 * 2000.0 * k * kDt), 0.2);
  return b;
}

// The five-node network as devices with theta-method companions, solved by damped Newton to a
// tight tolerance from the block's voltages. Nodes 1..5: DRIVE, HOLD1, HOLD2, LINK, OUT.
std::array<double, 5> reference_solve(const AuxBlock& s, double z, double r_out, double in2, double h) {
  // With g = c / (theta h), the new capacitor current is g (v_new - v_old) - k i_old. At theta
  // 0.5, k is 1 and the old current counts in full; at theta 1 it drops out.
  const double k = (1.0 - s.theta) / s.theta;
  // The source z behind r_out in its Norton form: 1 / r_out to ground and z / r_out fed into
  // DRIVE.
  std::vector<Device> d = {R{.a = 1, .b = 0, .g = 1.0 / r_out}, Isrc{.a = 1, .b = 0, .i = z / r_out}};
  // Anode and cathode of each diode: DRIVE to LINK, DRIVE to HOLD1, DRIVE to HOLD2, LINK to HOLD1.
  const std::array<std::array<std::size_t, 2>, 4> diodes = {{{1, 4}, {1, 2}, {1, 3}, {4, 2}}};
  for (const auto& [a, c] : diodes) {
    if (s.net_diode_rs > 0.0) {
      d.push_back(DiodeRs{.a = a, .k = c, .is_ = 4.1e-9, .n = 1.93, .rs = s.net_diode_rs});
    } else {
      d.push_back(Diode{.a = a, .k = c, .is_ = 4.1e-9, .n = 1.93});
    }
  }
  // Adds one capacitor as a conductance and a history current g v + k i. For 1 uF, theta 0.5 and h
  // = 1/384000 s, g is 0.768 S. The voltage and current passed in must be those from before the
  // step.
  const auto capacitor = [&](std::size_t node, double c, double v, double i) {
    const double g = c / (s.theta * h);
    d.push_back(R{.a = node, .b = 0, .g = g});
    d.push_back(Isrc{.a = node, .b = 0, .i = g * v + k * i});
  };
  capacitor(2, 1e-6, s.v_hold1, s.i_cap_hold1);
  capacitor(3, 5e-6, s.v_hold2, s.i_cap_hold2);
  capacitor(5, 100e-9, s.v_out, s.i_cap_out);
  d.push_back(R{.a = 2, .b = 0, .g = 1.0 / 1e6});
  d.push_back(R{.a = 3, .b = 0, .g = 1.0 / 90000.0});
  d.push_back(R{.a = 4, .b = 5, .g = 1.0 / 1800.0});
  d.push_back(R{.a = 5, .b = 0, .g = 1.0 / 470000.0});
  // Together with the 470 kOhm conductance above, this is in2 feeding OUT through that resistor.
  d.push_back(Isrc{.a = 5, .b = 0, .i = in2 / 470000.0});
  // The stamping's 1 nS floor at every node, taken out again.
  for (std::size_t node = 1; node <= 5; ++node) d.push_back(R{.a = node, .b = 0, .g = -1e-9});
  const MnaSystem sys(std::move(d), 5);
  NrWorkspace ws = NrWorkspace::create(5);
  ws.tol = 1e-13;
  // Starting guess in node order 1 to 5; the solve overwrites it with the solution.
  std::array<double, 5> x = {s.v_drive, s.v_hold1, s.v_hold2, s.v_link, s.v_out};
  const NewtonResult r = newton_solve(sys, x, 1.0, 500, 0.5, ws);
  // An ASSERT would not compile here, because it returns without a value.
  EXPECT_TRUE(r.converged());
  return x;
}

// Same order as the array from reference_solve, so the two can be compared index by index.
std::array<double, 5> nodes_of(const AuxBlock& b) { return {b.v_drive, b.v_hold1, b.v_hold2, b.v_link, b.v_out}; }

TEST(AuxBlock, ConstructionAndConfiguration) {
  const AuxBlock b = AuxBlock::create(kDt, ModelOptions{});
  EXPECT_EQ(b.dt, kDt);
  EXPECT_EQ(b.pot_a_ohms, 6956.0);
  EXPECT_EQ(b.pot_b_ohms, 5094.999999999999);
  EXPECT_EQ(b.slew_per_sample, 1e9);
  EXPECT_EQ(b.offset_a, 0.0);
  EXPECT_EQ(b.offset_b, 0.0);
  EXPECT_EQ(b.theta, 0.5);
  EXPECT_EQ(b.substeps, 4u);
  EXPECT_EQ(b.v_drive, -0.5);
  EXPECT_EQ(b.shaper_diode_v, 0.5);
  EXPECT_EQ(b.amp_out, -0.5);
  EXPECT_FALSE(b.quick_converge);
  EXPECT_TRUE(b.structured_solve);
  EXPECT_TRUE(b.fast);
  // Creating a block runs no solve: apart from the time step and pots, its state equals that of a
  // plain aggregate.
  EXPECT_EQ(state_of(b), state_of(AuxBlock{.dt = kDt, .pot_a_ohms = 6956.0, .pot_b_ohms = 5094.999999999999}));

  ModelOptions o;
  // Halfway gives 23500 Ohm, while a pot at 0 gives 1 Ohm instead of 0, which keeps a division by
  // the resistance finite.
  o.pots[skryte::CMP_AUX_POT_A()] = 0.5;
  o.pots[skryte::CMP_AUX_POT_B()] = 0.0;
  o.opamp_macros = true;
  o.seed = 7;
  AuxBlock c = AuxBlock::create(kDt, o);
  EXPECT_EQ(c.pot_a_ohms, 23500.0);
  EXPECT_EQ(c.pot_b_ohms, 1.0);
  EXPECT_EQ(c.slew_per_sample, o.opamp_slew * kDt);
  // Both offsets come from the same seed and differ through the component key, so the draw does
  // not depend on the order in which they are made.
  EXPECT_EQ(c.offset_a, seeded_uniform(7, skryte::CMP_AUX_OFFSET_A()) * o.opamp_offset);
  EXPECT_EQ(c.offset_b, seeded_uniform(7, skryte::CMP_AUX_OFFSET_B()) * o.opamp_offset);
  EXPECT_NE(c.offset_a, 0.0);
  EXPECT_NE(c.offset_a, c.offset_b);
  c.net_diode_rs = 20.0;
  aux_block_configure(c, o);
  EXPECT_EQ(c.net_diode_rs, 0.0);
}

TEST(AuxBlock, OneSubStepUsesTheInputsUnchanged) {
  AuxBlock b = charged_block(0.0, true);
  // A request for 0 sub-steps is raised to 1, so the step length dt / n stays defined.
  b.set_substeps(0);
  EXPECT_EQ(b.substeps, 1u);
  const auto history = b.input_history;
  AuxBlock direct = b;
  const double out = aux_block_process(b, 2.5, -0.3);
  EXPECT_EQ(out, aux_block_substep(direct, 2.5, -0.3, kDt));
  EXPECT_EQ(b.input_history, history);
  direct.input_history = history;
  direct.prev_out = b.prev_out;
  EXPECT_EQ(state_of(b), state_of(direct));
}

TEST(AuxBlock, SubStepsInterpolateOneSampleBehind) {
  // The last sub-step of a sample takes the previous sample's inputs.
  AuxBlock b = charged_block(0.0, true);
  b.set_substeps(2);
  aux_block_process(b, 1.0, 0.1);
  AuxBlock spline = b;
  aux_block_process(spline, 2.0, 0.4);
  AuxBlock manual = b;
  const auto& [p0, p1, p2, p3] = spline.input_history;
  const auto cr = [](double q0, double q1, double q2, double q3, double r) {
    // Catmull-Rom through four samples, running from q1 at r = 0 to q2 at r = 1. At r = 0.5 it is
    // (-q0 + 9 q1 + 9 q2 - q3) / 16. The final exact comparison depends on the rounding, so
    // regrouping these terms can break the test.
    return 0.5 * (2.0 * q1 + (q2 - q0) * r + (2.0 * q0 - 5.0 * q1 + 4.0 * q2 - q3) * r * r +
                  (3.0 * q1 - q0 - 3.0 * q2 + q3) * r * r * r);
  };
  // p3 is the newest input (2.0, 0.4) and p2 the one before it (1.0, 0.1). The two half-length
  // steps have to run in this order, because each starts from the capacitor state the last one
  // left.
  for (const double r : {0.5, 1.0}) {
    aux_block_substep(manual, cr(p0.first, p1.first, p2.first, p3.first, r),
                      cr(p0.second, p1.second, p2.second, p3.second, r), kDt / 2.0);
  }
  EXPECT_NEAR(cr(p0.first, p1.first, p2.first, p3.first, 1.0), 1.0, 1e-15);
  EXPECT_NEAR(cr(p0.second, p1.second, p2.second, p3.second, 1.0), 0.1, 1e-15);
  // The history is part of state_of, and manual never received the new sample through
  // aux_block_process.
  manual.input_history = spline.input_history;
  manual.prev_out = spline.prev_out;
  EXPECT_EQ(state_of(manual), state_of(spline));
}

TEST(AuxBlock, RectifierWithoutDifferenceGivesTheOffsetOutput) {
  for (const double offset : {0.1, -0.2, 20.0}) {
    SCOPED_TRACE(offset);
    AuxBlock b = AuxBlock::create(kDt, ModelOptions{});
    b.offset_a = offset;
    aux_block_substep(b, 0.0, 0.0, kDt);  // in1 equals the capacitor's 0 V
    EXPECT_EQ(b.rect_i_charge, 0.0);
    EXPECT_EQ(b.rect_cap_v, 0.0);
    // 0.1 V gives about 0.147 V and -0.2 V about -0.294 V; 20 V would give 29.4 V and is cut to 13
    // V.
    EXPECT_EQ(b.rect_out, std::min(kRectGain * offset, 13.0));
  }
}

TEST(AuxBlock, ShaperWithoutForwardCurrentLeavesItsDiode) {
  AuxBlock b = AuxBlock::create(kDt, ModelOptions{});
  b.offset_b = 1.4;  // rectifier at 0 V: x = 1.4 V, just above the diode's threshold
  // About 271.8 uA flows in and 274.8 uA out, which leaves roughly -3 uA. With no forward current
  // the diode keeps its initial 0.5 V and the output is 1.4 + 0.167, about 1.567 V.
  const double current = (12.0 - 1.4) / 39000.0 - 1.4 / b.pot_b_ohms;
  ASSERT_LE(current, 0.0);
  aux_block_substep(b, 0.0, 0.0, kDt);
  EXPECT_EQ(b.shaper_diode_v, 0.5);
  EXPECT_EQ(b.amp_out, 1.4 - 56000.0 * current);  // unclipped: the amplifier sits at z = x - w
}

TEST(AuxBlock, OutputsSlewAtMostTheirLimitPerSample) {
  for (const std::uint64_t n : {1u, 4u}) {
    SCOPED_TRACE(n);
    AuxBlock b = AuxBlock::create(kDt, ModelOptions{});
    b.slew_per_sample = 0.05;
    b.set_substeps(n);
    // A negative in1 is a marker, not a voltage: the input then follows the capacitor, so the
    // rectifier heads for zero. Both runs share the block, and the second needs the height the
    // first has gained.
    const auto run = [&](double in1, int samples, double sign) {
      int at_limit = 0;
      for (int k = 0; k < samples; ++k) {
        const double rect = b.rect_out, amp = b.amp_out;
        aux_block_process(b, in1 < 0.0 ? b.rect_cap_v : in1, 0.0);
        // The limit belongs to the whole sample, so four sub-steps together may move no further
        // than one. The factor leaves room for rounding.
        EXPECT_LE(std::fabs(b.rect_out - rect), 0.05 * (1.0 + 1e-12));
        EXPECT_LE(std::fabs(b.amp_out - amp), 0.05 * (1.0 + 1e-12));
        if (std::fabs(sign * (b.rect_out - rect) - 0.05) < 1e-12) ++at_limit;
      }
      return at_limit;
    };
    // Up towards the charge output, then down towards the zero output of a still capacitor.
    EXPECT_GE(run(5.0, 30, 1.0), 20);
    EXPECT_GE(run(-1.0, 30, -1.0), 20);
  }
}

TEST(AuxBlock, NonFiniteInputHoldsTheSample) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const std::array<std::array<double, 2>, 3> inputs = {{{nan, 0.0}, {0.0, inf}, {-inf, nan}}};
  for (const auto& [in1, in2] : inputs) {
    AuxBlock b = charged_block(0.0, true);
    const std::vector<double> before = state_of(b);
    const double v = b.v_out;
    EXPECT_EQ(aux_block_process(b, in1, in2), v);
    EXPECT_EQ(aux_block_substep(b, in1, in2, kDt), v);
    // The input history is compared too: a NaN stored there would spread through the spline into
    // the following samples.
    EXPECT_EQ(state_of(b), before);
    EXPECT_EQ(b.prev_out, v);
    aux_block_process(b, 1.0, 0.0);
    EXPECT_TRUE(std::isfinite(b.v_out) && std::isfinite(b.v_hold2) && std::isfinite(b.amp_out));
  }
}

TEST(AuxBlock, FiveNodeSolveMatchesTheDeviceNetwork) {
  struct Case {
    const char* name;
    double z, r_out, rs;
    bool fast, structured;
  };
  const Case cases[] = {
      {"amplifier free, ideal diodes", 8.0, 220.0, 0.0, true, true},
      {"amplifier clipped", 13.0, 320.0, 0.0, true, true},
      {"exact scalar law, pivoted solve", 6.0, 220.0, 0.0, false, false},
      {"diodes with series resistance", 8.0, 220.0, 20.0, true, true},
      {"reverse drive", -6.0, 220.0, 0.0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AuxBlock b = charged_block(c.rs, c.fast);
    b.structured_solve = c.structured;
    // The reference needs the voltages and currents from before the step, and network_substep
    // overwrites them.
    const AuxBlock start = b;
    const double h = kDt / 4.0;
    // The 200 charging samples have already used this counter, so the test looks at its change.
    const std::uint64_t failures = b.newton_failures;
    an::network_substep(b, c.z, c.r_out, 0.2, h);
    EXPECT_EQ(b.newton_failures, failures);
    const std::array<double, 5> ref = reference_solve(start, c.z, c.r_out, 0.2, h);
    const std::array<double, 5> got = nodes_of(b);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(got[i], ref[i], 1e-6) << i;
    if (c.z > 0.0) {
      // Without conduction the match would say little about the diode law. The reverse-drive case
      // is exempt.
      EXPECT_GT(b.v_drive - b.v_hold2, 0.3);  // a diode conducts
    }
  }
}

TEST(AuxBlock, ClipReSolveRestartsFromTheSubStepStart) {
  // The amplifier stays free of its rail before the solve (z = 11.5 V less the shaper diode)
  // and turns out to clip after it.
  AuxBlock b = AuxBlock::create(kDt, ModelOptions{});
  // So large a resistance draws almost nothing from the shaper input. The offset below puts the
  // rectifier at 11.5 V, under its own 13 V cap.
  b.pot_b_ohms = 1e9;
  b.offset_a = 11.5 / kRectGain;
  const AuxBlock start = b;
  aux_block_substep(b, 0.0, 0.0, kDt);
  ASSERT_LT(11.5 - b.shaper_diode_v, 13.0);
  AuxBlock once = start;
  // One solve from the untouched start, already with the clipped source. If the block re-solved
  // from its first result, the capacitors would advance twice and the exact comparisons below
  // would fail.
  an::network_substep(once, 13.0, 320.0, 0.0, kDt);
  EXPECT_EQ(nodes_of(b), nodes_of(once));
  EXPECT_EQ(b.i_cap_hold1, once.i_cap_hold1);
  EXPECT_EQ(b.i_cap_hold2, once.i_cap_hold2);
  EXPECT_EQ(b.i_cap_out, once.i_cap_out);
  // 100 of the 320 Ohm lie between the 13 V rail and the amplifier's output.
  EXPECT_EQ(b.amp_out, 13.0 - 100.0 * (13.0 - b.v_drive) / 320.0);
  const std::array<double, 5> ref = reference_solve(start, 13.0, 320.0, 0.0, kDt);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(nodes_of(b)[i], ref[i], 1e-6) << i;
}

TEST(AuxBlock, LinearSolveRefusesAVanishingPivot) {
  // x = (1, 2, 3, 4, 5) of a matrix whose fixed-order pivots fail at once (a[0][0] small).
  an::Mat5 a = {1e-3, 1, 0, 0, 0, 2, 1, 0, 0, 1, 0, 1, 3, 0, 0, 0, 0, 1, 4, 0, 1, 0, 0, 1, 5};
  an::Vec5 x = {1, 2, 3, 4, 5};
  an::Vec5 b{};
  for (std::size_t r = 0; r < 5; ++r) {
    // Gives b = (2.001, 9, 11, 19, 30).
    for (std::size_t c = 0; c < 5; ++c) b[r] += a[r * 5 + c] * x[c];
  }
  for (const bool structured : {true, false}) {
    SCOPED_TRACE(structured);
    an::Mat5 m = a;
    an::Vec5 y = b;
    // Must succeed with structured set as well, despite the tiny first pivot; y comes back as the
    // solution.
    ASSERT_TRUE(an::solve5(m, y, structured));
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(y[i], x[i], 1e-12);
    // The same matrix with its fourth column gone: singular.
    m = a;
    for (std::size_t r = 0; r < 5; ++r) m[r * 5 + 3] = 0.0;
    y = b;
    EXPECT_FALSE(an::solve5(m, y, structured));
  }
}

TEST(AuxBlock, SampleAllocatesNothing) {
  AuxBlock b = charged_block(20.0, true);
  AuxBlock c = charged_block(0.0, false);
  c.quick_converge = true;
  // Created after both blocks, so their set-up is not counted. Between them they cover series
  // resistance, the exact diode law and quick convergence.
  testsupport::AllocCounter counter;
  for (int k = 0; k < 500; ++k) {
    const double u = 8.0 * std::sin(2.0 * 3.141592653589793 * 1000.0 * k * kDt);
    aux_block_process(b, u, 0.3 * u);
    aux_block_process(c, u, 0.3 * u);
  }
  EXPECT_EQ(counter.count(), 0u);
}

}  // namespace
