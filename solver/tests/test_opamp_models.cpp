/*
 * Compiles small netlists around one op-amp and compares the resulting devices and capacitors with
 * values worked out by hand. The path runs from circuit_of, which numbers the nets and adds
 * internal nodes, through the model options to the compiled lists, which run and expect_compiled
 * check in order. Further tests derive bandwidth, slew rate and gain back from the compiled
 * values, so that the formulas are checked and not just the numbers. The last two tests cover the
 * searches that pair an op-amp with its compensation parts.
 */
#include "solver/src/lib/opamp_models.h"

#include <gtest/gtest.h>

#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "compile_fixture.h"
#include "solver/src/lib/detail/compile_rules.h"
#include "solver/src/lib/part_hash.h"
#include "solver/src/m3/tolerance.h"

namespace solver {
namespace {

using compile_test::circuit_of;
using compile_test::expect_compiled;
using compile_test::Net;
using compile_test::Part;

constexpr double kTwoPi = 6.283185307179586;

// Every pin 1..14 of X on its own net P01..P14 (nodes 1..14).
std::vector<Net> all_pins() {
  std::vector<Net> nets;
  for (int pin = 1; pin <= 14; ++pin) {
    // The zero padding makes text order equal pin order: P02 sorts before P10, where P2 would sort
    // after it. The tests rely on pin k being node k.
    std::string name = pin < 10 ? "P0" + std::to_string(pin) : "P" + std::to_string(pin);
    nets.push_back({name, {"X." + std::to_string(pin)}});
  }
  return nets;
}

// Ground and the 14 pin nets take nodes 0 to 14, so internal nodes start at 15. The quad gets 15,
// 16, 17 and 18, for a node count of 19. A kind without internal nodes must also report no
// sections.
TEST(OpampModels, NumberingGivesEverySectionItsInternalNode) {
  struct Case {
    std::string_view part;
    std::vector<std::string> internal;  // in numbering order
  };
  namespace t = part_text;
  const Case cases[] = {
      {t::kOpampQuad, {"X_x1", "X_x7", "X_x8", "X_x14"}},
      {t::kOpampDual, {"X_x1", "X_x7"}},
      {t::kOpampExtComp, {"X_x10"}},
      {t::kOpampMacro748, {"X_x6"}},
      {t::kOpampMacro741, {"X_x6"}},
      {t::kOpampMacro501, {"X_x6"}},
      {t::kOpampMacro156, {"X_x6"}},
      {t::kOpampMacroDualA, {"X_x1"}},
      {t::kOpampMacroDualB, {"X_x7"}},
      {t::kOpampSingle, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.part));
    const Circuit circuit = circuit_of({{"X", "", std::string(c.part)}}, all_pins());
    EXPECT_EQ(circuit.node_count, 15 + c.internal.size());
    for (std::size_t i = 0; i < c.internal.size(); ++i) EXPECT_EQ(circuit.nodes.at(c.internal[i]), 15 + i);
    const auto sections = opamp_sections(part_hash(c.part));
    ASSERT_EQ(sections.size(), c.internal.size());
    // The section table and the node numbering must agree in order as well as in names, because
    // each section's output pin is the suffix of its internal node name.
    for (std::size_t i = 0; i < sections.size(); ++i) EXPECT_EQ("X_x" + std::string(sections[i].o), c.internal[i]);
  }
}

// One compile scenario with its full expected output. Devices and capacitors are listed in the
// order in which they are compiled, and nets are numbered from 1 in the order given.
struct OpampCase {
  const char* name;
  std::vector<Part> parts;
  std::vector<Net> nets;
  // May be null, in which case the default options apply.
  std::function<void(ModelOptions&)> options;
  bool transient;
  std::vector<Device> devices;
  std::vector<CapacitorItem> caps;
  // Names of op-amps in the stored low-gain list, which caps their gain at 300: the default 45000
  // becomes 300, but a gain of 3 stays 3.
  std::vector<std::string> low_gain = {};
};

void run(const OpampCase& c) {
  SCOPED_TRACE(c.name);
  ModelOptions o;
  // Calling an empty std::function would throw, so rows that pass nullptr skip this step.
  if (c.options) c.options(o);
  auto r = detail::compile_with(circuit_of(c.parts, c.nets), o, c.transient, {c.low_gain, {}});
  ASSERT_TRUE(r.ok()) << r.error();
  expect_compiled(*r, c.devices, c.caps);
}

// Recomputes an offset's random draw from the seed and a text key such as "X.vio1". The expected
// values thus follow the generator, and each section has a draw of its own.
double u(std::uint64_t seed, const char* key) { return seeded_uniform(seed, key); }

TEST(OpampModels, SingleAndSimpleKinds) {
  const auto x1 = std::size_t{15};  // X_x1
  const auto x7 = std::size_t{16};  // X_x7
  // Sets gain, bandwidth, slew rate and seed away from their defaults, so a value that ignored an
  // option would show up in the comparison.
  const auto board = [](ModelOptions& o) {
    o.opamp_gain = 200000.0;
    o.opamp_gbw = 2.5e6;
    o.opamp_slew = 1.3e7;
    o.opamp_macros = true;
    o.seed = 3;
  };
  // The capacitor that puts the unity-gain frequency at 2.5 MHz for gm = 0.01: 0.01 / (2.5e6 * 2
  // pi) = about 6.37e-10 F.
  const double cx = 0.01 / (2.5e6 * kTwoPi);
  // Expected amplifier of one macro section. The current limit is slew rate times capacitance,
  // 1.3e7 * 6.37e-10 = about 8.28 mA, and the offset is the section's own draw scaled by 0.005.
  // The resistor that follows it in the tables sets the gain: gm / g = 200000.
  const auto macro = [&](std::size_t p, std::size_t m, std::size_t x, std::size_t out, const char* key) {
    return OpAmp2{.p = p,
                  .m = m,
                  .x = x,
                  .o = out,
                  .gm = 0.01,
                  .ilim = 1.3e7 * cx,
                  .vmax = 13.0,
                  .gout = 0.01,
                  .voff = u(3, key) * 0.005,
                  .vdb = 0.005,
                  .kdb = 0.5};
  };
  // clang-format off
  const OpampCase cases[] = {
      {"single: limited amplifier and input resistor, macros and noise play no part",
       {{"X", "", "MAA502"}}, all_pins(),
       [](ModelOptions& o) {
         // None of these three options may change the result: the output limit stays at 13, no
         // OpAmp2 replaces the plain amplifier and no noise entry appears.
         o.opamp_macros = true;
         o.noise_on = true;
         o.unlimited_opamps = {"X"};
       },
       true, {OpAmp{3, 2, 6, 45000.0, 13.0, 0.006666666666666667}, R{3, 2, 2.8571428571428573e-6}}, {}},
      {"single in the stored low-gain list", {{"X", "", "MAA502"}}, all_pins(), nullptr, true,
       {OpAmp{3, 2, 6, 300.0, 13.0, 0.006666666666666667}, R{3, 2, 2.8571428571428573e-6}}, {}, {"X"}},
      {"single in the low-gain list below 300", {{"X", "", "MAA502"}}, all_pins(),
       [](ModelOptions& o) { o.opamp_gain = 3.0; }, true,
       {OpAmp{3, 2, 6, 3.0, 13.0, 0.006666666666666667}, R{3, 2, 2.8571428571428573e-6}}, {}, {"X"}},
      {"quad without macros: four amplifiers, unlimited changes nothing",
       {{"X", "", "B084D"}}, all_pins(), [](ModelOptions& o) { o.unlimited_opamps = {"X"}; }, true,
       {OpAmp{3, 2, 1, 45000.0, 13.0, 0.01}, OpAmp{5, 6, 7, 45000.0, 13.0, 0.01}, OpAmp{10, 9, 8, 45000.0, 13.0, 0.01},
        OpAmp{12, 13, 14, 45000.0, 13.0, 0.01}},
       {}},
      {"dual macros: OpAmp2, R, C per section with independent offsets", {{"X", "", "B082D"}}, all_pins(), board, true,
       {macro(3, 2, x1, 1, "X.vio1"), R{x1, 0, 0.01 / 200000.0}, macro(5, 6, x7, 7, "X.vio7"), R{x7, 0, 0.01 / 200000.0}},
       {{x1, 0, cx}, {x7, 0, cx}}},
      {"dual macros in the DC form: no capacitors", {{"X", "", "B082D"}}, all_pins(), board, false,
       {macro(3, 2, x1, 1, "X.vio1"), R{x1, 0, 0.01 / 200000.0}, macro(5, 6, x7, 7, "X.vio7"), R{x7, 0, 0.01 / 200000.0}},
       {}},
      {"dual macros: unlimited, noise, dead band clamped",
       {{"X", "", "B082D"}}, {{"N1", {"X.1"}}, {"N2", {"X.2"}}, {"N3", {"X.3"}}},
       [&](ModelOptions& o) {
         board(o);
         // Unlimited does not remove the limits but raises them out of reach: current limit 1000
         // and output limit 1e6.
         o.unlimited_opamps = {"X"};
         o.noise_on = true;
         // Both dead-band figures are out of range on purpose: 2.0 is brought down to 0.95, and
         // the zero width below is raised to 1e-4.
         o.opamp_kdb = 2.0;
         o.opamp_vdb = 0.0;
       },
       true,
       {OpAmp2{.p = 3, .m = 2, .x = 4, .o = 1, .gm = 0.01, .ilim = 1000.0, .vmax = 1e6, .gout = 0.01,
               .voff = u(3, "X.vio1") * 0.005, .vdb = 1e-4, .kdb = 0.95, .vn2 = 1.225e-15},
        R{4, 0, 0.01 / 200000.0}},
       {{4, 0, cx}}},
      {"quad: a section with an unwired pin is skipped",
       {{"X", "", "B084D"}}, {{"N1", {"X.5"}}, {"N2", {"X.6"}}, {"N3", {"X.7"}}, {"N4", {"X.1"}}, {"N5", {"X.2"}}}, nullptr,
       true, {OpAmp{1, 2, 3, 45000.0, 13.0, 0.01}}, {}},
  };
  // clang-format on
  for (const OpampCase& c : cases) run(c);
}

// Checks the macro through the ratios that define it, so a change that scales gm, the capacitor
// and the current limit together would still pass these ratios but fail the absolute values.
TEST(OpampModels, MacroFiguresFollowTheirDefinitions) {
  ModelOptions o;
  o.opamp_gain = 200000.0;
  o.opamp_gbw = 2.5e6;
  o.opamp_slew = 1.3e7;
  o.opamp_macros = true;
  // Just pins 1 to 3 are wired, so the second section is skipped and the device list starts with
  // the OpAmp2 followed by its gain resistor. The indices below depend on that order.
  auto r = compile_circuit(circuit_of({{"X", "", "B082D"}}, {{"N1", {"X.1"}}, {"N2", {"X.2"}}, {"N3", {"X.3"}}}), o,
                           true);
  ASSERT_TRUE(r.ok());
  const auto* a = r->devices[0].get_if<OpAmp2>();
  ASSERT_NE(a, nullptr);
  const double c = r->capacitors[0].c;
  EXPECT_NEAR(c, 6.366e-10, 1e-13);
  EXPECT_NEAR(a->ilim, 8.276e-3, 1e-6);
  EXPECT_NEAR(a->gm / (2 * std::numbers::pi * c), 2.5e6, 1e-3);       // unity-gain frequency
  EXPECT_NEAR(a->ilim / c, 1.3e7, 1e-3);                              // slew rate
  EXPECT_NEAR(a->gm / r->devices[1].get_if<R>()->g, 200000.0, 1e-6);  // open-loop gain

  // The same seed gives the same offsets; another seed others.
  auto again = compile_circuit(circuit_of({{"X", "", "B082D"}}, {{"N1", {"X.1"}}, {"N2", {"X.2"}}, {"N3", {"X.3"}}}), o,
                               true);
  // Exact equality is meant: the offset depends on the seed and the key, not on how often the
  // circuit was compiled.
  EXPECT_EQ(again->devices[0].get_if<OpAmp2>()->voff, a->voff);
  o.seed = 99;
  auto other = compile_circuit(circuit_of({{"X", "", "B082D"}}, {{"N1", {"X.1"}}, {"N2", {"X.2"}}, {"N3", {"X.3"}}}), o,
                               true);
  EXPECT_NE(other->devices[0].get_if<OpAmp2>()->voff, a->voff);
}

// Covers kinds with an external or built-in compensation. In every row the gain is the kind's own
// figure times opamp_gain / 200000, capped at 1: the default 45000 gives the factor 0.225, a
// setting of 3 gives 1.5e-5, and 400000 gives 1.
TEST(OpampModels, CompensatedKinds) {
  // Externally compensated X: inputs 5, 4 on N1, N2, output 10 on N3; 3n3 on pin 12 (N4);
  // R3 on the pin-3 net (N6), C9 on the pin-9 net (N7); R9 elsewhere stays (after X in
  // netlist order). X_x10 = 8.
  const std::vector<Part> ext{{"X", "", "MAA503"},
                              {"C12", "3n3", "C"},
                              {"R3", "10k", "R"},
                              {"C9", "1n", "C"},
                              {"R9", "1k", "R"}};
  const std::vector<Net> ext_nets{{"N1", {"X.5", "R9.1"}},   {"N2", {"X.4", "R9.2"}},           {"N3", {"X.10"}},
                                  {"N4", {"X.12", "C12.1"}}, {"N5", {"C12.2", "R3.2", "C9.2"}}, {"N6", {"X.3", "R3.1"}},
                                  {"N7", {"X.9", "C9.1"}}};
  // The external capacitor sets the unity-gain frequency, 0.003 / 3.3e-9 = about 909 kHz. The
  // model realises it on a fixed 30 pF, so gm = 2 pi * 909e3 * 3e-11 = about 1.71e-4.
  const double gm_ext = (0.003 / 3.3e-9) * kTwoPi * 3e-11;
  // Holds what stays the same in both rows of this kind; limits and noise are the parts the
  // options change. The offset uses seed 1, the default, as no row here sets another.
  const auto ext_amp = [&](double ilim, double vmax, double vn2) {
    return OpAmp2{.p = 1,
                  .m = 2,
                  .x = 8,
                  .o = 3,
                  .gm = gm_ext,
                  .ilim = ilim,
                  .vmax = vmax,
                  .gout = 0.006666666666666667,
                  .voff = u(1, "X.vio10") * 0.002,
                  .vdb = 1e-4,
                  .kdb = 0.0,
                  .vn2 = vn2};
  };
  // Compensated macro X: pins 3, 2, 6 on N1, N2, N3; 30 pF between pins 1 (N4) and 8 (N5).
  const std::vector<Part> m748{{"X", "", "MAA748"}, {"CC", "30p", "C"}};
  // The capacitor is wired with its second pin on pin 1 and its first on pin 8, so the row also
  // shows that its orientation does not matter.
  const std::vector<Net> m748_nets{{"N1", {"X.3"}},
                                   {"N2", {"X.2"}},
                                   {"N3", {"X.6"}},
                                   {"N4", {"X.1", "CC.2"}},
                                   {"N5", {"X.8", "CC.1"}}};
  // 2 pi * 1 MHz * 30 pF, for the rows with a 30 pF capacitor.
  const double gm1 = 1.8849555921538757e-4;
  // 2 pi * 5 MHz * 10 pF, for the rows with a 10 pF capacitor.
  const double gm5 = 3.141592653589793e-4;
  // Takes the output resistance and stores its inverse as gout. The dead band is fixed at 1e-4 and
  // 0 for these kinds, whatever the options say.
  const auto row = [](std::size_t p, std::size_t m, std::size_t x, std::size_t out, double gm, double ilim, double vmax,
                      double rout, double voff, double vn2) {
    return OpAmp2{.p = p,
                  .m = m,
                  .x = x,
                  .o = out,
                  .gm = gm,
                  .ilim = ilim,
                  .vmax = vmax,
                  .gout = 1.0 / rout,
                  .voff = voff,
                  .vdb = 1e-4,
                  .kdb = 0.0,
                  .vn2 = vn2};
  };
  const std::vector<Net> single{{"N1", {"X.3"}}, {"N2", {"X.2"}}, {"N3", {"X.6"}}};
  // Nodes follow the nets, not the pins. In this half, pin 3 is the plus input and pin 1 the
  // output, so the row reads p = 3, o = 1.
  const std::vector<Net> half_a{{"N1", {"X.1"}}, {"N2", {"X.2"}}, {"N3", {"X.3"}}};
  // Pins 5, 6 and 7 become nodes 1, 2 and 3 here, so the plus input is node 1 and the output node
  // 3.
  const std::vector<Net> half_b{{"N5", {"X.5"}}, {"N6", {"X.6"}}, {"N7", {"X.7"}}};
  // clang-format off
  const OpampCase cases[] = {
      {"externally compensated: members folded in, R9 kept", ext, ext_nets, nullptr, true,
       {ext_amp((0.0015 / 3.3e-9) * 3e-11, 12.0 - 1.3, 0.0), R{8, 0, gm_ext / (45000.0 * 0.225)}, R{1, 2, 4e-6},
        R{1, 2, 0.001}},
       {{8, 0, 3e-11}}},
      {"externally compensated: unlimited, noise, full gain", ext, ext_nets,
       [](ModelOptions& o) {
         o.unlimited_opamps = {"X"};
         o.noise_on = true;
         // Twice the reference gain of 200000, so the factor is held at 1 and the full 45000
         // applies.
         o.opamp_gain = 400000.0;
         // The supply would normally set the output limit, but an unlimited op-amp gets 1e6
         // regardless of it.
         o.macro_supply = 15.0;
       },
       false,
       {ext_amp(1000.0, 1e6, 1e-16), R{8, 0, gm_ext / 45000.0}, R{1, 2, 4e-6}, R{1, 2, 0.001},
        Noise{1, 2, 1.6567788e-20 / 1000.0, 0.0}},
       {}},
      {"compensated macro takes its capacitor", m748, m748_nets, nullptr, true,
       {row(1, 2, 6, 3, gm1, 1.5e-5, 13.0, 75.0, u(1, "X.vio6") * 0.001, 0.0), R{6, 0, gm1 / (130000.0 * 0.225)}},
       {{6, 0, 30 * 1e-12}}},
      {"fixed row at the first gain step", {{"X", "", "MAA741"}}, single,
       [](ModelOptions& o) { o.opamp_gain = 3.0; }, true,
       {row(1, 2, 4, 3, gm1, 1.5e-5, 13.0, 75.0, u(1, "X.vio6") * 0.001, 0.0), R{4, 0, gm1 / (200000.0 * 1.5e-5)}},
       {{4, 0, 3e-11}}},
      {"fixed row with noise, ignoring the simple-kind fields", {{"X", "", "MAA501"}}, single,
       [](ModelOptions& o) {
         o.noise_on = true;
         // The macro switch, dead-band gain and offset options belong to the simple kinds. The
         // expected row keeps kdb at 0 and its own offset scale of 0.002; noise alone takes
         // effect.
         o.opamp_macros = true;
         o.opamp_kdb = 0.9;
         o.opamp_offset = 1.0;
       },
       true,
       {row(1, 2, 4, 3, gm5, 3e-5, 13.0, 150.0, u(1, "X.vio6") * 0.002, 5.29e-16), R{4, 0, gm5 / (45000.0 * 0.225)}},
       {{4, 0, 1e-11}}},
      {"fixed row, unlimited", {{"X", "", "MAC156"}}, single,
       [](ModelOptions& o) {
         o.unlimited_opamps = {"X"};
         // Exactly the reference gain, so the factor is 1 and the kind's own 300000 appears
         // unscaled.
         o.opamp_gain = 200000.0;
       },
       true, {row(1, 2, 4, 3, gm5, 1000.0, 1e6, 50.0, u(1, "X.vio6") * 0.003, 0.0), R{4, 0, gm5 / 300000.0}},
       {{4, 0, 1e-11}}},
      {"first half of a dual", {{"X", "", "MA1458A"}}, half_a, nullptr, true,
       {row(3, 2, 4, 1, gm1, 2.4e-5, 13.0, 75.0, u(1, "X.vio1") * 0.001, 0.0), R{4, 0, gm1 / (160000.0 * 0.225)}},
       {{4, 0, 3e-11}}},
      {"second half of a dual", {{"X", "", "MA1458B"}}, half_b, nullptr, true,
       {row(1, 2, 4, 3, gm1, 2.4e-5, 13.0, 75.0, u(1, "X.vio7") * 0.001, 0.0), R{4, 0, gm1 / (160000.0 * 0.225)}},
       {{4, 0, 3e-11}}},
  };
  // clang-format on
  for (const OpampCase& c : cases) run(c);
}

// Derives the frequency back from gm and the compiled capacitor, independently of the constants
// used in the tables above.
TEST(OpampModels, UnityGainFrequenciesOfTheCompensatedKinds) {
  ModelOptions o;
  auto ext = compile_circuit(
      circuit_of({{"X", "", "MAA503"}, {"C12", "3n3", "C"}},
                 {{"N1", {"X.5"}}, {"N2", {"X.4"}}, {"N3", {"X.10"}}, {"N4", {"X.12", "C12.1"}}}),
      o, true);
  ASSERT_TRUE(ext.ok());
  const auto* a = ext->devices[0].get_if<OpAmp2>();
  ASSERT_NE(a, nullptr);
  EXPECT_NEAR(a->gm / (2 * std::numbers::pi * ext->capacitors[0].c), 0.003 / 3.3e-9, 1e-6);  // about 909 kHz
  auto m = compile_circuit(
      circuit_of({{"X", "", "MAA748"}, {"CC", "30p", "C"}},
                 {{"N1", {"X.3"}}, {"N2", {"X.2"}}, {"N3", {"X.6"}}, {"N4", {"X.1", "CC.1"}}, {"N5", {"X.8", "CC.2"}}}),
      o, true);
  ASSERT_TRUE(m.ok());
  // The netlist capacitor is absorbed into the macro. A second entry would mean it was also
  // compiled as an ordinary part and counted twice.
  ASSERT_EQ(m->capacitors.size(), 1u);
  EXPECT_NEAR(m->devices[0].get_if<OpAmp2>()->gm / (2 * std::numbers::pi * m->capacitors[0].c), 1e6, 1e-6);
}

// The search looks at the nets of pins 3, 9 and 12. A row needs a readable, nonzero capacitor on
// pin 12; the parts on the other two pins merely join as members.
TEST(OpampModels, CompensationSearch) {
  struct Case {
    const char* name;
    std::vector<Part> parts;
    std::vector<Net> nets;
    // Members come in part order, not net order: CA precedes RA although the pin-3 net is listed
    // first. An unreadable capacitor is still a member when a later one supplies the value.
    std::vector<std::string> members;  // empty: no row
    double capacitance;
  };
  // Shared by all rows, so it names parts that some rows leave out; those entries add nothing to
  // such a circuit.
  const std::vector<Net> nets{{"P3", {"X.3", "RA.1"}}, {"P9", {"X.9", "CB.2"}}, {"P12", {"X.12", "CA.1", "CZ.2"}}};
  const Case cases[] = {
      {"resistor on pin 3, capacitors on pins 9 and 12",
       {{"X", "", "MAA503"}, {"CA", "3n3", "C"}, {"RA", "1k", "R"}, {"CB", "1n", "C"}},
       nets,
       {"CA", "RA", "CB"},
       1e-9 * (3 + 3 / 10.0)},
      {"the last capacitor on pin 12 decides: unreadable",
       {{"X", "", "MAA503"}, {"CA", "3n3", "C"}, {"CZ", "bad", "C"}},
       nets,
       {},
       0.0},
      {"the last capacitor on pin 12 decides: readable",
       {{"X", "", "MAA503"}, {"CZ", "bad", "C"}, {"CA", "1n5", "C"}},
       nets,
       {"CZ", "CA"},
       1e-9 * (1 + 5 / 10.0)},
      {"a zero capacitance is not a compensation", {{"X", "", "MAA503"}, {"CA", "0", "C"}}, nets, {}, 0.0},
      {"capacitors of the other capacitor text do not count",
       {{"X", "", "MAA503"}, {"CA", "3n3", "CP"}},
       nets,
       {},
       0.0},
      {"a resistor on pin 12 is not a member",
       {{"X", "", "MAA503"}, {"CA", "2n2", "C"}, {"CZ", "1k", "R"}},
       nets,
       {"CA"},
       1e-9 * (2 + 2 / 10.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = find_compensation_caps(circuit_of(c.parts, c.nets));
    if (c.members.empty()) {
      EXPECT_TRUE(rows.empty());
      continue;
    }
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].opamp, "X");
    EXPECT_EQ(rows[0].members, c.members);
    // Compared exactly, which is why the expected values are written as the sum that "3n3" stands
    // for, 1e-9 * (3 + 3 / 10.0), and not as 3.3e-9, which may differ in the last bit.
    EXPECT_EQ(rows[0].capacitance, c.capacitance);
  }
}

// Each capacitor between pins 1 and 8 of the same op-amp gives its own row, unlike the pin-12
// search, where the last one decides. CE joins pin 1 of two different op-amps and therefore
// belongs to neither.
TEST(OpampModels, AlternativeCompensationSearch) {
  const Circuit c = circuit_of({{"U1", "", "MAA748"},
                                {"U2", "", "MAA748"},
                                {"CA", "30p", "C"},
                                {"CB", "47p", "C"},
                                {"CC", "10p", "CP"},
                                {"CD", "nope", "C"},
                                {"CE", "22p", "C"}},
                               {{"A1", {"U1.1", "CA.1", "CB.2", "CC.1", "CD.1", "CE.1"}},
                                {"A8", {"U1.8", "CA.2", "CB.1", "CC.2", "CD.2"}},
                                {"B1", {"U2.1", "CE.2"}}});
  const auto rows = find_compensation_caps_alt(c);
  // Both orientations count; CP parts and unreadable values do not; U2 has no pin 8.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].opamp, "U1");
  EXPECT_EQ(rows[0].capacitor, "CA");
  EXPECT_EQ(rows[0].capacitance, 30 * 1e-12);
  EXPECT_EQ(rows[1].capacitor, "CB");
  EXPECT_EQ(rows[1].capacitance, 47 * 1e-12);
}

}  // namespace
}  // namespace solver
