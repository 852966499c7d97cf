// Name lookups of the fast composite engine's builders in a compiled circuit and an engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "solver/src/mna/mna_system.h"
#include "solver/src/mna/stamp.h"
#include "solver/src/mna/wright_omega.h"
#include "solver/src/rt_blocks/block_engine.h"
#include "solver/src/rt_fast/circuit_lookups.h"
#include "solver/src/rt_fast/diode_section.h"

namespace {

using namespace solver;

// Nets A..E are nodes 1..5. A–B: two resistors in opposite orientations, two capacitors
// likewise, the first of two DiodeRs A→B; B–C: a resistor of 0 S; A–D: a junction diode only;
// C: a simple op-amp's output, then two OpAmp2 outputs; D: a simple op-amp's output only;
// C→D: a DiodeRs; A: a capacitor to ground.
struct Board {
  NodeMap nodes = {{"A", 1}, {"B", 2}, {"C", 3}, {"D", 4}, {"E", 5}};
  std::vector<Device> devices = {
      R{.a = 1, .b = 2, .g = 1e-3},
      Diode{.a = 1, .k = 4, .is_ = 1e-14, .n = 1.0},
      DiodeRs{.a = 1, .k = 2, .is_ = 2.5e-9, .n = 1.75, .rs = 20.0},
      R{.a = 2, .b = 1, .g = 2.5e-4},
      R{.a = 2, .b = 3, .g = 0.0},
      OpAmp{.p = 1, .m = 2, .o = 3, .gain = 1e5, .vmax = 13.0, .gout = 0.01},
      OpAmp2{.p = 1, .m = 2, .x = 5, .o = 3, .gm = 0.01, .ilim = 1e-3, .vmax = 12.5, .gout = 0.01, .voff = 0.004},
      OpAmp2{.p = 2, .m = 1, .x = 5, .o = 3, .gm = 0.01, .ilim = 1e-3, .vmax = 9.0, .gout = 0.01, .voff = -0.002},
      OpAmp{.p = 1, .m = 2, .o = 4, .gain = 1e5, .vmax = 13.0, .gout = 0.01},
      DiodeRs{.a = 1, .k = 2, .is_ = 4.1e-9, .n = 1.93, .rs = 0.66},
      DiodeRs{.a = 3, .k = 4, .is_ = 1e-12, .n = 1.0, .rs = 5.0},
  };
  std::vector<CapacitorItem> capacitors = {{1, 2, 1e-9}, {1, 0, 5e-9}, {2, 1, 2.2e-9}};

  CircuitView view() const { return CircuitView{devices, capacitors, nodes}; }
};

TEST(CircuitLookups, NodesByName) {
  Board board;
  board.nodes["0"] = 7;  // a net named "0" does not hide ground
  const CircuitView view = board.view();
  EXPECT_EQ(*rt_fast_node(view, "0"), 0u);
  EXPECT_EQ(*rt_fast_node(view, "C"), 3u);
  EXPECT_EQ(rt_fast_node(view, "X").error(), "rt_fast: chýba net X");

  BlockEngine engine;
  engine.node_names = {{"A", 1}, {"OUT", 9}};
  EXPECT_EQ(*rt_fast_engine_net(engine, "OUT"), 9u);
  EXPECT_EQ(rt_fast_engine_net(engine, "0").error(), "rt_fast: chýba net 0");
  engine.node_names["0"] = 7;
  EXPECT_EQ(*rt_fast_engine_net(engine, "0"), 7u);
}

TEST(CircuitLookups, CapacitanceAndConductanceBetweenTwoNets) {
  const Board board;
  const CircuitView view = board.view();
  struct Case {
    std::string a, b;
    double capacitance;  // -0.0: none
    std::string conductance_error;
    double conductance;
  };
  const std::vector<Case> cases = {
      {"A", "B", 1e-9 + 2.2e-9, "", 1e-3 + 2.5e-4},
      {"B", "A", 1e-9 + 2.2e-9, "", 1e-3 + 2.5e-4},
      {"A", "0", 5e-9, "rt_fast: medzi uzlami 1 a 0 nie je odpor", 0.0},
      {"B", "C", -0.0, "rt_fast: medzi uzlami 2 a 3 nie je odpor", 0.0},  // a 0 S resistor
      {"A", "D", -0.0, "rt_fast: medzi uzlami 1 a 4 nie je odpor", 0.0},  // a diode is no resistor
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + "-" + c.b);
    const auto cap = rt_fast_capacitance_between(view, c.a, c.b);
    ASSERT_TRUE(cap.ok()) << cap.error();
    EXPECT_EQ(*cap, c.capacitance);
    EXPECT_EQ(std::signbit(*cap), std::signbit(c.capacitance));
    const auto g = rt_fast_resistor_conductance(view, c.a, c.b);
    if (c.conductance_error.empty()) {
      ASSERT_TRUE(g.ok()) << g.error();
      EXPECT_EQ(*g, c.conductance);
    } else {
      ASSERT_FALSE(g.ok());
      EXPECT_EQ(g.error(), c.conductance_error);
    }
  }
  // The first name is looked up first; its error comes back unchanged.
  EXPECT_EQ(rt_fast_capacitance_between(view, "X", "Y").error(), "rt_fast: chýba net X");
  EXPECT_EQ(rt_fast_resistor_conductance(view, "A", "Y").error(), "rt_fast: chýba net Y");
  EXPECT_EQ(rt_fast_resistor_conductance(view, "X", "Y").error(), "rt_fast: chýba net X");
}

TEST(CircuitLookups, OpAmpDrivingANet) {
  const Board board;
  const CircuitView view = board.view();
  EXPECT_EQ(*rt_fast_opamp_offset(view, "C"), 0.004);  // the first OpAmp2, past the simple one
  EXPECT_EQ(*rt_fast_opamp_vmax(view, "C"), 12.5);
  for (const char* net : {"D", "A", "0"}) {
    SCOPED_TRACE(net);
    EXPECT_EQ(rt_fast_opamp_offset(view, net).error(), std::string("rt_fast: chýba OZ s výstupom ") + net);
    EXPECT_EQ(rt_fast_opamp_vmax(view, net).error(), std::string("rt_fast: chýba OZ s výstupom ") + net);
  }
  EXPECT_EQ(rt_fast_opamp_offset(view, "X").error(), "rt_fast: chýba net X");
}

TEST(CircuitLookups, DiodeWithSeriesResistanceFromAnodeToCathode) {
  const Board board;
  const CircuitView view = board.view();
  const auto d = rt_fast_diode_params(view, "A", "B");  // the first of the two
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d->table, &omega_table());
  EXPECT_EQ(d->is_, 2.5e-9);
  EXPECT_EQ(d->nvt, 1.75 * 0.02585);
  EXPECT_EQ(d->rs, 20.0);
  EXPECT_EQ(d->offset, std::log(2.5e-9 * 20.0 / (1.75 * 0.02585)));
  EXPECT_EQ(rt_fast_diode_params(view, "B", "A").error(), "rt_fast: chýba dióda 2→1");  // orientation
  EXPECT_EQ(rt_fast_diode_params(view, "D", "C").error(), "rt_fast: chýba dióda 4→3");
  EXPECT_EQ(rt_fast_diode_params(view, "A", "D").error(), "rt_fast: chýba dióda 1→4");  // a junction diode
  EXPECT_EQ(rt_fast_diode_params(view, "X", "A").error(), "rt_fast: chýba net X");
}

// The section's constants give the current the device's own stamp gives through the table:
// i = nvt/rs w((v + rs is)/nvt + offset) - is.
TEST(CircuitLookups, DiodeSectionCarriesTheStampsClosedForm) {
  const Board board;
  const DiodeSection s = *rt_fast_diode_params(board.view(), "C", "D");
  MnaSystem sys({DiodeRs{.a = 1, .k = 0, .is_ = 1e-12, .n = 1.0, .rs = 5.0}}, 1);
  sys.use_omega_table = true;
  for (const double v : {-0.5, 0.0, 0.3, 0.65, 0.9}) {
    SCOPED_TRACE(v);
    std::vector<double> jac(1, 0.0), res(1, 0.0);
    const std::vector<double> x = {v};
    stamp_devices_plain(sys, x, 1.0, jac, res);
    const double w = s.table->eval((v + s.rs * s.is_) / s.nvt + s.offset);
    EXPECT_EQ(s.nvt / s.rs * w - s.is_, res[0]);
    EXPECT_EQ(w / ((1.0 + w) * s.rs), jac[0]);
  }
}

}  // namespace
