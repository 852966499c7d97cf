// The closed-form section's constants from the fast-engine board's circuit, the rail lookup and
// a diode section behind more series resistance.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "periphery_fixtures.h"
#include "solver/generated/fast_stored.h"
#include "solver/src/m3/tolerance.h"
#include "solver/src/mna/wright_omega.h"
#include "solver/src/rt_fast/closed_form_section.h"
#include "solver/src/rt_fast/diode_section.h"

namespace {

using namespace solver;
namespace st = solver::skryte;

constexpr double kNvt = 1.75 * 0.02585;  // the board's KA261 rows at diode_rs 20 Ω: is 2.5 nA, n 1.75
constexpr double kRs = 20.0;

std::size_t node(const char* name) { return periphery::fast_board().nodes.at(name); }

void expect_rel(double got, double want, const char* what) { EXPECT_NEAR(got, want, 1e-12 * std::abs(want)) << what; }

void expect_diode(const DiodeSection& d, double series, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(d.table, &omega_table());
  EXPECT_EQ(d.is_, 2.5e-9);
  EXPECT_EQ(d.nvt, kNvt);
  expect_rel(d.rs, kRs + series, "rs");
  expect_rel(d.offset, std::log(2.5e-9 * (kRs + series) / kNvt), "offset");
}

// The board's parts (tools/periphery-gen/fast.py): R501–R504 10k, R505/R506 5k1, R507–R510
// 1k, R511 1M, R512–R517 10k, R518 47k, R519 22k, R520 10k, R521 100k; C501 100n (4–5),
// C502 1u (10–0), C503 100n (23–22); rails ±20 V; op-amps US1–US3 drive 5, 13 and 14.
TEST(ClosedFormSection, ConstantsOfTheFastBoard) {
  const ModelOptions o = periphery::fast_options();
  const auto built = build_closed_form_section(periphery::fast_board(), o);
  ASSERT_TRUE(built.ok()) << built.error();
  const ClosedFormSection& s = *built;
  expect_diode(s.diode_a, 10e3, "diode_a");
  expect_diode(s.diode_b, 10e3 + 5.1e3 + 5.1e3, "diode_b");
  expect_diode(s.diode_c, 2e3, "diode_c");
  expect_diode(s.diode_d, 2e3, "diode_d");
  expect_diode(s.diode_e, 10e3, "diode_e");
  // The op-amps' offsets are their seeded scatter times the MAA741 row's 1 mV.
  const auto offset = [&](const char* key) { return seeded_uniform(o.seed, key) * 0.001; };
  EXPECT_EQ(s.voff_5, offset("US1.vio6"));
  EXPECT_EQ(s.voff_13, offset("US2.vio6"));
  EXPECT_EQ(s.voff_14, offset("US3.vio6"));
  EXPECT_NE(s.voff_14, 0.0);
  expect_rel(s.r_4_5, 10e3, "r_4_5");
  expect_rel(s.r_4_0, 10e3, "r_4_0");
  expect_rel(s.r_2_6_0, 10.2e3, "r_2_6_0");
  expect_rel(s.tau_4_5, 100e-9 * 10e3, "tau_4_5");
  expect_rel(s.c_10, 1e-6, "c_10");
  EXPECT_EQ(s.g_10, 1.0 / 1e6 + 1e-9);  // the resistor's conductance plus exactly 1 nS
  expect_rel(s.r_13_15, 10e3, "r_13_15");
  expect_rel(s.r_16_15, 10e3, "r_16_15");
  expect_rel(s.r_15_14, 10e3, "r_15_14");
  const double ga = 1.0 / 30e3, gb = 1.0 / 69e3, g13 = 1.0 / 10e3;
  expect_rel(s.bias_16, (s.voff_14 * g13 - 20.0 * gb + 20.0 * ga) / (g13 + ga + gb), "bias_16");
  EXPECT_EQ(s.vmax_14, 13.0);
  expect_rel(s.r_22_0, 10e3, "r_22_0");
  expect_rel(s.tau_23_22, 100e3 * 100e-9, "tau_23_22");
  expect_rel(s.c_23_22, 100e-9, "c_23_22");
}

TEST(ClosedFormSection, ParallelResistorsAndAMissingCapacitor) {
  ModelOptions o = periphery::fast_options();
  // R121 (4k7, in the small network) moved beside R504 between nodes 4 and 5.
  o.pin_overrides = {{"R121.1", st::FAST_SECTION_NODES()[3]}, {"R121.2", st::FAST_SECTION_NODES()[4]}};
  o.excluded = {"C503"};
  const auto built = build_closed_form_section(periphery::fast_board(), o);
  ASSERT_TRUE(built.ok()) << built.error();
  const double r = 1.0 / (1.0 / 10e3 + 1.0 / 4.7e3);
  expect_rel(built->r_4_5, r, "r_4_5");
  expect_rel(built->tau_4_5, 100e-9 * r, "tau_4_5");
  // No capacitor between 23 and 22: -0.0, not an error.
  EXPECT_EQ(built->c_23_22, 0.0);
  EXPECT_TRUE(std::signbit(built->c_23_22));
  EXPECT_EQ(built->tau_23_22, 0.0);
  EXPECT_TRUE(std::signbit(built->tau_23_22));
}

TEST(ClosedFormSection, FirstFailingLookupEndsTheBuild) {
  const auto numbers = [](const char* a, const char* b) {
    return "rt_fast: medzi uzlami " + std::to_string(node(a)) + " a " + std::to_string(node(b)) + " nie je odpor";
  };
  struct Case {
    std::string name;
    std::vector<std::string> excluded;
    std::vector<Supply> supplies;
    std::string error;
  };
  const std::vector<Supply> rails = periphery::fast_options().supplies;
  const std::vector<Case> cases = {
      {"resistor 8-9", {"R507"}, rails, numbers("FS08", "FS09")},
      {"resistor to ground",
       {"R506"},
       rails,
       "rt_fast: medzi uzlami " + std::to_string(node("FS06")) + " a 0 nie je odpor"},
      {"diode 8->5",
       {"D503"},
       rails,
       "rt_fast: chýba dióda " + std::to_string(node("FS08")) + "→" + std::to_string(node("FS05"))},
      {"op-amp driving 13", {"US2"}, rails, "rt_fast: chýba OZ s výstupom FS13"},
      {"negative rail", {}, {rails[0]}, "rt_fast: chýba napájanie " + st::FAST_RAIL_NEG()},
      // G1 is looked up before G20.
      {"two resistors", {"R520", "R501"}, rails, numbers("FS01", "FS02")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelOptions o = periphery::fast_options();
    o.excluded = c.excluded;
    o.supplies = c.supplies;
    const auto built = build_closed_form_section(periphery::fast_board(), o);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error(), c.error);
  }
  // A compile error comes back unchanged.
  std::string text = st::FAST_NETLIST();
  const std::string part = "(ref R501) (value 10k)";
  ASSERT_NE(text.find(part), std::string::npos);
  text.replace(text.find(part), part.size(), "(ref R501) (value x)");
  const auto built = build_closed_form_section(periphery::parse(text), periphery::fast_options());
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error(), "R501: hodnota 'x'");
}

TEST(ClosedFormSection, FindSupplyTakesTheFirstMatch) {
  ModelOptions o;
  o.supplies = {{"VP", 15.0}, {"VN", -15.0}, {"VP", 12.0}};
  EXPECT_EQ(*find_supply(o, "VP"), 15.0);
  EXPECT_EQ(*find_supply(o, "VN"), -15.0);
  EXPECT_EQ(find_supply(o, "VX").error(), "rt_fast: chýba napájanie VX");
  EXPECT_EQ(find_supply(o, "vp").error(), "rt_fast: chýba napájanie vp");  // names compare exactly
}

TEST(DiodeSection, WithSeriesAddsResistanceAndKeepsTheRest) {
  const DiodeSection d = DiodeSection::from(Dio{.is = 1e-12, .nvt = 0.02585, .rs = 5.0});
  const DiodeSection e = d.with_series(995.0);
  EXPECT_EQ(e.table, d.table);
  EXPECT_EQ(e.is_, d.is_);
  EXPECT_EQ(e.nvt, d.nvt);
  EXPECT_EQ(e.rs, 1000.0);
  EXPECT_EQ(e.offset, std::log(1e-12 * 1000.0 / 0.02585));
  EXPECT_EQ(d.with_series(0.0).offset, d.offset);
}

}  // namespace
