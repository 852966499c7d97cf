/*
 * Compiles small hand-made circuits into device and capacitor lists and compares them with lists
 * worked out by hand. Each table row gives parts, nets, a function that edits the ModelOptions,
 * and the form to compile: transient, which lists capacitors, or DC, which leaves them out. Nets
 * named N1, N2 and so on become nodes 1, 2 and so on, with inner nodes numbered after them, so the
 * terminals in the expected devices can be read straight from the nets. Further tests cover the
 * mapping from part text to kind, the exact error texts, and that equal inputs compile to equal
 * results.
 */
#include "solver/src/lib/compile_circuit.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "compile_fixture.h"
#include "solver/src/lib/part_hash.h"
#include "solver/src/lib/part_kind.h"

namespace solver {
namespace {

using compile_test::circuit_of;
using compile_test::expect_compiled;
using compile_test::Net;
using compile_test::Part;

// 4kT in joules at 300 K, with k = 1.380649e-23 J/K. Divided by a resistance it gives the thermal
// noise current density in A²/Hz: 1 kΩ gives about 1.66e-23.
constexpr double kFourKT = 1.6567788e-20;

// Kinds are looked up by the hash of the part text, and several texts may share one kind, as the
// three potentiometer texts do. The rows without a kind check that near misses, such as a
// different case or a trailing blank, are not accepted.
TEST(PartKind, EveryPartTextAndNothingElse) {
  struct Case {
    std::string_view text;
    std::optional<PartKind> kind;
  };
  using K = PartKind;
  namespace t = part_text;
  // clang-format off
  const Case cases[] = {
      {t::kResistor, K::resistor},          {t::kResistor1k, K::resistor_1k},     {t::kCapacitor, K::capacitor},
      {t::kCapacitorPolar, K::capacitor},   {t::kInductor, K::inductor},          {t::kCoilLr, K::coil_lr},
      {t::kCoilRl, K::coil_rl},             {t::kSwitchSpst, K::switch_spst},     {t::kSwitchSpdt, K::switch_spdt},
      {t::kPot, K::potentiometer},          {t::kPotTrim, K::potentiometer},      {t::kPotLog, K::potentiometer},
      {t::kDiode, K::diode},                {t::kLed, K::led},                    {t::kZener, K::zener},
      {t::kBjtKC810, K::bjt},               {t::kBjtKC309B, K::bjt},              {t::kBjtKC307B, K::bjt},
      {t::kBjtKF517, K::bjt},               {t::kBjtKF506, K::bjt},               {t::kBjtKC148, K::bjt},
      {t::kBjtKFY46, K::bjt},               {t::kBjtKFY18, K::bjt},               {t::kBjtKC509, K::bjt},
      {t::kBjtKC238A, K::bjt},              {t::kJfetA, K::jfet_a},               {t::kJfetB, K::jfet_b},
      {t::kPmosArray, K::pmos_array},       {t::kOpampSingle, K::opamp_single},   {t::kOpampQuad, K::opamp_simple},
      {t::kOpampDual, K::opamp_simple},     {t::kOpampExtComp, K::opamp_extcomp}, {t::kOpampMacro748, K::opamp_macro},
      {t::kOpampMacro741, K::opamp_macro},  {t::kOpampMacro501, K::opamp_macro}, {t::kOpampMacro156, K::opamp_macro},
      {t::kOpampMacroDualA, K::opamp_macro}, {t::kOpampMacroDualB, K::opamp_macro},
      // Texts are matched exactly: case, blanks and value texts do not select a kind.
      {"r", std::nullopt}, {"R ", std::nullopt}, {"", std::nullopt}, {"LM", std::nullopt},
      {value_text::kDiodeSeriesR, std::nullopt}, {"OPAMP4", std::nullopt},
  };
  // clang-format on
  std::size_t recognised = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(part_kind(part_hash(c.text)), c.kind);
    if (c.kind) ++recognised;
  }
  // Counts the rows that name a kind, so a row lost from the table fails here even when the rows
  // left all pass.
  EXPECT_EQ(recognised, 38u);
  // FNV-1a reference values: the empty text is the offset basis.
  EXPECT_EQ(part_hash(""), 0xcbf29ce484222325ull);
  // One byte exercises a single step, in which FNV-1a XORs before it multiplies; the opposite
  // order would give another value.
  EXPECT_EQ(part_hash("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(part_hash("foobar"), 0x85944171f73967e8ull);
}

// One compile that must succeed. The expected conductances are written as the arithmetic that
// leads to them, so a row shows which resistance was meant.
struct KindCase {
  const char* name;
  std::vector<Part> parts;
  std::vector<Net> nets;
  std::function<void(ModelOptions&)> options;
  // True for the transient form, false for the DC form, where caps is expected to be empty.
  bool transient;
  std::vector<Device> devices;
  std::vector<CapacitorItem> caps;
};

// Being a function of its own, it confines a fatal failure to one case: ASSERT_TRUE returns from
// here and the caller's loop goes on with the next row.
void run(const KindCase& c) {
  SCOPED_TRACE(c.name);
  const Circuit circuit = circuit_of(c.parts, c.nets);
  ModelOptions o;
  if (c.options) c.options(o);
  auto r = compile_circuit(circuit, o, c.transient);
  ASSERT_TRUE(r.ok()) << r.error();
  expect_compiled(*r, c.devices, c.caps);
}

const auto no_options = [](ModelOptions&) {};
// A tolerance row of zero width: the factor is exactly 1 + lo.
const auto tolerance_of = [](const char* ref, double lo) {
  // Captures by value, since the returned function runs after tolerance_of has returned. ref is
  // only a pointer, so it must name text that lives on, such as a string literal.
  return [ref, lo](ModelOptions& o) {
    o.tolerances_on = true;
    // With equal bounds the random draw cannot matter: lo = 0.25 turns 1 kΩ into exactly 1250 Ω
    // whatever the seed.
    o.tolerance_table = std::vector<ToleranceRow>{{ref, lo, lo}};
  };
};

// An inductor becomes a gyrator of 0.001 S loaded by a capacitor of L·g² on its inner node: 10 mH
// gives 0.01 · 1e-6 = 1e-8 F. The DC form keeps the gyrator and drops the capacitor. Shorts are
// 1000 S and closed switches 10 S. Potentiometer positions are clamped to stay off both ends, as a
// leg of 0 Ω would have no finite conductance: at 0 the small leg of a 10 kΩ part is 0.01 Ω, or
// 100 S.
TEST(CompileCircuit, PassiveKinds) {
  // Inner nodes follow the nets, so with these two nets the first one is node 3.
  const std::vector<Net> two{{"N1", {"X.1"}}, {"N2", {"X.2"}}};
  const std::vector<Net> three{{"N1", {"X.1"}}, {"N2", {"X.2"}}, {"N3", {"X.3"}}};
  // clang-format off
  const KindCase cases[] = {
      {"resistor: value cut at the slash", {{"X", "4k7/0.25W", "R"}}, two, no_options, true, {R{1, 2, 1.0 / 4700.0}}, {}},
      {"resistor: override wins over an unreadable text",
       {{"X", "??", "R"}}, two, [](ModelOptions& o) { o.resistances["X"] = 220.0; }, true, {R{1, 2, 1.0 / 220.0}}, {}},
      {"resistor: tolerance factor", {{"X", "1k", "R"}}, two, tolerance_of("X", 0.25), true, {R{1, 2, 1.0 / 1250.0}}, {}},
      {"resistor: exempt from tolerance",
       {{"X", "1k", "R"}}, two,
       [](ModelOptions& o) {
         // Applies the 1.25 factor first and then exempts X, so 0.001 S instead of 0.0008 S proves
         // that the exemption wins.
         tolerance_of("X", 0.25)(o);
         o.tolerance_exempt = {"X"};
       },
       true, {R{1, 2, 0.001}}, {}},
      {"resistor: thermal noise and the first flicker entry",
       {{"X", "1k", "R"}}, two,
       [](ModelOptions& o) {
         o.noise_on = true;
         // Y's entry must not reach X, and of the two entries for X only the first may count,
         // hence the amp2 of 2e-20.
         o.flicker = {{"Y", 9.0}, {"X", 2e-20}, {"X", 5e-20}};
       },
       true, {R{1, 2, 0.001}, Noise{1, 2, kFourKT / 1000.0, 0.0}, Noise1f{.a = 1, .b = 2, .amp2 = 2e-20}}, {}},
      {"resistor: flicker listed but noise off",
       {{"X", "1k", "R"}}, two, [](ModelOptions& o) { o.flicker = {{"X", 2e-20}}; }, true, {R{1, 2, 0.001}}, {}},
      {"resistor_1k ignores value, overrides, tolerance and noise",
       {{"X", "22k", "MI50"}}, two,
       [](ModelOptions& o) {
         // Any of these settings would show if it were read: 5 Ω would give 0.2 S, the tolerance
         // 0.0008 S, and noise a second device. The value text 22k must not count either.
         o.resistances["X"] = 5.0;
         tolerance_of("X", 0.25)(o);
         o.noise_on = true;
       },
       true, {R{1, 2, 0.001}}, {}},
      {"capacitor: transient form", {{"X", "100n", "C"}}, two, no_options, true, {}, {{1, 2, 100 * 1e-9}}},
      {"capacitor: override and tolerance",
       {{"X", "junk", "CP"}}, two,
       [](ModelOptions& o) {
         // The tolerance also scales an override: 2 µF · (1 - 0.5) = 1 µF. The text "junk" would
         // be an error if it were read.
         o.capacitances["X"] = 2e-6;
         tolerance_of("X", -0.5)(o);
       },
       true, {}, {{1, 2, 1e-6}}},
      {"capacitor: DC form open, value not read", {{"X", "junk", "C"}}, two, no_options, false, {}, {}},
      {"capacitor: DC form shorted", {{"X", "junk", "C"}}, two, [](ModelOptions& o) { o.shorted_caps = {"X"}; }, false,
       {R{1, 2, 1000.0}}, {}},
      // Internal node X_xl is numbered after the nets: 3.
      {"inductor of 10 mH", {{"X", "10m", "L"}}, two, no_options, true, {Gyr{1, 2, 3, 0, 0.001}}, {{3, 0, 1e-8}}},
      {"inductor in the DC form", {{"X", "10m", "L"}}, two, no_options, false, {Gyr{1, 2, 3, 0, 0.001}}, {}},
      {"inductor of 0 H is a short", {{"X", "0", "L"}}, two, no_options, true, {R{1, 2, 1000.0}, R{3, 0, 1.0}}, {}},
      {"inductor override, no tolerance",
       {{"X", "10m", "L"}}, two,
       [](ModelOptions& o) {
         // 2 H gives 2 · 1e-6 = 2e-6 F on the inner node; had the tolerance been applied, it would
         // be 2.5e-6 F.
         o.inductances["X"] = 2.0;
         tolerance_of("X", 0.25)(o);
       },
       true, {Gyr{1, 2, 3, 0, 0.001}}, {{3, 0, 2e-6}}},
      // coil_lr: X_xl = 3, X_e = 4.
      {"coil_lr with an empty value", {{"X", "", "HEAD_PB"}}, two, no_options, true,
       {Gyr{4, 1, 3, 0, 0.001}, R{4, 2, 1.0 / 25.0}}, {{3, 0, 0.1 * 0.001 * 0.001}}},
      {"coil_lr of the small head", {{"X", "ANP909", "HEAD_PB"}}, two, no_options, true,
       {Gyr{4, 1, 3, 0, 0.001}, R{4, 2, 0.2}}, {{3, 0, 0.012 * 0.001 * 0.001}}},
      {"coil_lr: a value text with a blank is not the small head", {{"X", "ANP909 ", "HEAD_PB"}}, two, no_options,
       true, {Gyr{4, 1, 3, 0, 0.001}, R{4, 2, 1.0 / 25.0}}, {{3, 0, 0.1 * 0.001 * 0.001}}},
      {"coil_lr: middle node driven as an auxiliary input",
       {{"X", "", "HEAD_PB"}}, two, [](ModelOptions& o) { o.aux_inputs = {"X_e"}; }, true,
       {Gyr{4, 1, 3, 0, 0.001}, R{4, 0, 0.01}}, {{3, 0, 0.1 * 0.001 * 0.001}}},
      {"coil_rl with overrides",
       {{"X", "ANP909", "HEAD_REC"}}, two,
       [](ModelOptions& o) {
         // Both overrides win over the small head's own 12 mH and 5 Ω, giving 0.5e-6 F and 1/50 =
         // 0.02 S. In this kind the resistor sits at pin 1 and the gyrator at pin 2, the reverse
         // of coil_lr.
         o.inductances["X"] = 0.5;
         o.resistances["X"] = 50.0;
       },
       true, {R{1, 4, 0.02}, Gyr{4, 2, 3, 0, 0.001}}, {{3, 0, 0.5 * 0.001 * 0.001}}},
      {"switch_spst closed", {{"X", "", "SW_Push"}}, two, [](ModelOptions& o) { o.switches["X"] = 1; }, true,
       {R{1, 2, 10.0}}, {}},
      {"switch_spst at 2 is open", {{"X", "", "SW_Push"}}, two, [](ModelOptions& o) { o.switches["X"] = 2; }, true, {}, {}},
      {"switch_spst without an entry is open", {{"X", "", "SW_Push"}}, two, no_options, true, {}, {}},
      {"switch_spdt without an entry: common to pin 3", {{"X", "", "SW_SPDT"}}, three, no_options, true,
       {R{2, 3, 10.0}}, {}},
      {"switch_spdt at 1: common to pin 1", {{"X", "", "SW_SPDT"}}, three, [](ModelOptions& o) { o.switches["X"] = 1; },
       true, {R{2, 1, 10.0}}, {}},
      {"switch_spdt needs all three pins", {{"X", "", "SW_SPDT"}}, two, [](ModelOptions& o) { o.switches["X"] = 1; },
       true, {}, {}},
      {"potentiometer without an entry sits at 0.5", {{"X", "10k", "R_Potentiometer"}}, three, no_options, true,
       {R{1, 2, 1.0 / 5000.0}, R{2, 3, 1.0 / 5000.0}}, {}},
      {"potentiometer at 0 is clamped to 1e-6",
       {{"X", "10k", "R_Potentiometer_Log"}}, three, [](ModelOptions& o) { o.pots["X"] = 0.0; }, true,
       {R{1, 2, 1.0 / (10000.0 * 1.0 * 1e-6)}, R{2, 3, 1.0 / (10000.0 * (1.0 - 1e-6))}}, {}},
      {"potentiometer at 1 is clamped to 0.999999",
       {{"X", "10k", "R_Potentiometer_Trim"}}, three, [](ModelOptions& o) { o.pots["X"] = 1.0; }, true,
       {R{1, 2, 1.0 / (10000.0 * 0.999999)}, R{2, 3, 1.0 / (10000.0 * (1.0 - 0.999999))}}, {}},
      {"potentiometer with tolerance and noise",
       {{"X", "10k", "R_Potentiometer"}}, three,
       [](ModelOptions& o) {
         // The tolerance scales the whole track before it is split: 10 kΩ · 1.5 = 15 kΩ, of which
         // a quarter, 3750 Ω, lies between pins 1 and 2 and 11250 Ω between pins 2 and 3. Each leg
         // gets its own noise source.
         o.pots["X"] = 0.25;
         tolerance_of("X", 0.5)(o);
         o.noise_on = true;
       },
       true,
       {R{1, 2, 1.0 / 3750.0}, R{2, 3, 1.0 / 11250.0}, Noise{1, 2, kFourKT / 3750.0, 0.0},
        Noise{2, 3, kFourKT / 11250.0, 0.0}},
       {}},
      {"pin without a node leaves the part out", {{"X", "1k", "R"}}, {{"N1", {"X.1"}}}, no_options, true, {}, {}},
      {"excluded part, even with an unreadable value", {{"X", "??", "R"}}, two,
       [](ModelOptions& o) { o.excluded = {"X"}; }, true, {}, {}},
      {"unknown part text", {{"X", "1k", "RES"}}, two, no_options, true, {}, {}},
      {"pin override moves a pin",
       {{"X", "1k", "R"}}, two, [](ModelOptions& o) { o.pin_overrides = {{"X.2", "GND"}}; }, true, {R{1, 0, 0.001}}, {}},
  };
  // clang-format on
  for (const KindCase& c : cases) run(c);
}

// Voltage sources are compiled as a conductance to ground with a parallel current source of V·g. A
// rail of 15 V behind 10 S therefore becomes 150 A, and input 1 in the DC form 0.5 V · 100 S = 50
// A.
TEST(CompileCircuit, RailsAndInputs) {
  // Nets without any pin still get nodes, here 1 to 5, so rails and inputs can be tested without
  // components.
  const std::vector<Net> nets{{"N1", {}}, {"N2", {}}, {"N3", {}}, {"N4", {}}, {"N5", {}}};
  const auto options = [](ModelOptions& o) {
    // NOPE has no node, so this rail is expected to add no device and raise no error; the same
    // goes for input2 below.
    o.supplies = {{"N1", 15.0}, {"NOPE", 5.0}, {"N2", -15.0}};
    o.input1 = "N3";
    o.input2 = "MISSING";
    // 0.01 Ω gives the 100 S seen at N3 in both forms. The input voltages matter only in the DC
    // form, since the transient form has just the resistor.
    o.input_r = 0.01;
    o.input1_volts = 0.5;
    o.input2_volts = 2.0;
    // The resistances pair up with these names by position: N4 gets 50 Ω (0.02 S), while N5 and
    // GND lie past the end of the list and get 100 Ω (0.01 S). Ground is not filtered out, which
    // explains the devices from node 0 to node 0.
    o.aux_inputs = {"N4", "N5", "GND"};
    o.aux_input_r = {50.0};
  };
  // clang-format off
  const KindCase cases[] = {
      {"transient form: rails, input resistors, auxiliary resistors (100 ohm past the list)",
       {}, nets, options, true,
       {R{1, 0, 10.0}, Isrc{1, 0, 150.0}, R{2, 0, 10.0}, Isrc{2, 0, -150.0}, R{3, 0, 100.0}, R{4, 0, 0.02},
        R{5, 0, 0.01}, R{0, 0, 0.01}},
       {}},
      {"DC form: inputs become sources",
       {}, nets, options, false,
       {R{1, 0, 10.0}, Isrc{1, 0, 150.0}, R{2, 0, 10.0}, Isrc{2, 0, -150.0}, R{3, 0, 100.0}, Isrc{3, 0, 50.0},
        R{4, 0, 0.02}, Isrc{4, 0, 0.0}, R{5, 0, 0.01}, Isrc{5, 0, 0.0}, R{0, 0, 0.01}, Isrc{0, 0, 0.0}},
       {}},
      {"rails switched off",
       {}, nets,
       [&](ModelOptions& o) {
         // Starts from the shared settings and then removes rails and auxiliary inputs, so that
         // only input 1's resistor remains. Switching the supplies off must not touch the inputs.
         options(o);
         o.supplies_on = false;
         o.aux_inputs.clear();
       },
       true, {R{3, 0, 100.0}}, {}},
      {"components come before the rails",
       {{"X", "1k", "R"}}, {{"N1", {"X.1"}}, {"N2", {"X.2"}}}, [](ModelOptions& o) { o.supplies = {{"N1", 1.0}}; }, true,
       {R{1, 2, 0.001}, R{1, 0, 10.0}, Isrc{1, 0, 10.0}}, {}},
  };
  // clang-format on
  for (const KindCase& c : cases) run(c);
}

TEST(CompileCircuit, ErrorMessages) {
  struct Case {
    const char* name;
    std::vector<Part> parts;
    std::vector<Net> nets;
    std::function<void(ModelOptions&)> options;
    bool transient;
    // Compared in full. A value error quotes the text as written in the netlist, or the override
    // printed as a number, such as '0' or 'inf'.
    std::string message;
  };
  // Y is wired as well, so in the two-resistor case its bad value would also be an error if
  // compiling went on after X.
  const std::vector<Net> two{{"N1", {"X.1", "Y.1"}}, {"N2", {"X.2", "Y.2"}}};
  const std::vector<Net> three{{"N1", {"X.1"}}, {"N2", {"X.2"}}, {"N3", {"X.3"}}};
  // clang-format off
  const Case cases[] = {
      {"resistor value as written", {{"X", "4.7k", "R"}}, two, no_options, true, "X: hodnota '4.7k'"},
      {"first failing component ends the compile", {{"X", "1x", "R"}, {"Y", "2y", "R"}}, two, no_options, true,
       "X: hodnota '1x'"},
      {"potentiometer", {{"X", "", "R_Potentiometer"}}, three, no_options, true, "X: hodnota ''"},
      {"inductor", {{"X", "10 mH", "L"}}, two, no_options, false, "X: hodnota '10 mH'"},
      {"capacitor in the transient form", {{"X", "4,7n", "C"}}, two, no_options, true, "X: hodnota '4,7n'"},
      {"negative capacitance", {{"X", "-1e-9", "C"}}, two, no_options, true, "X: hodnota '-1e-9'"},
      {"resistance override of zero", {{"X", "1k", "R"}}, two, [](ModelOptions& o) { o.resistances["X"] = 0.0; }, true,
       "X: hodnota '0'"},
      {"infinite inductance override", {{"X", "1m", "L"}}, two,
       [](ModelOptions& o) { o.inductances["X"] = std::numeric_limits<double>::infinity(); }, true, "X: hodnota 'inf'"},
      {"coil resistance override of zero", {{"X", "", "HEAD_REC"}}, two,
       [](ModelOptions& o) { o.resistances["X"] = 0.0; }, true, "X: hodnota '0'"},
      {"op-amp section wired only through a pin override",
       {{"X", "", "B082D"}}, {{"N1", {"X.3"}}, {"N2", {"X.2"}}},
       [](ModelOptions& o) {
         // Inner op-amp nodes are numbered when the circuit is built, from the netlist alone, and
         // there pin 1 is on no net. The override wires the output only at compile time, when it
         // is too late for the section to have a node.
         o.opamp_macros = true;
         o.pin_overrides = {{"X.1", "N2"}};
       },
       true, "X: chýba vnútorný uzol sekcie 1"},
      {"compensated macro op-amp without its capacitor", {{"X", "", "MAA748"}}, {{"N1", {"X.1"}}, {"N2", {"X.8"}}},
       no_options, true, "X: MAA748 bez kompenzačného C"},
      {"externally compensated op-amp without pin-12 capacitor", {{"X", "", "MAA503"}}, {}, no_options, true,
       "X: bez kompenzačného C"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelOptions o;
    // Called without a check for emptiness, unlike in run, so every row here must supply a
    // function, no_options at least.
    c.options(o);
    auto r = compile_circuit(circuit_of(c.parts, c.nets), o, c.transient);
    // This loop runs in the test body, so a case that compiles by mistake ends the whole test and
    // the rows after it are not tried.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.message);
  }
}

// A normally built circuit always numbers these nodes, so each case deletes one from the finished
// map to reach the error. The middle node is X_e for HEAD_PB and X_m for HEAD_REC, and both kinds
// also need X_xl.
TEST(CompileCircuit, MissingInternalNodesOfInductiveParts) {
  struct Case {
    const char* part;
    const char* removed;
  };
  // clang-format off
  const Case cases[] = {{"L", "X_xl"}, {"HEAD_PB", "X_e"}, {"HEAD_PB", "X_xl"}, {"HEAD_REC", "X_m"}, {"HEAD_REC", "X_xl"}};
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.part) + " without " + c.removed);
    Circuit circuit = circuit_of({{"X", "1m", c.part}}, {{"N1", {"X.1"}}, {"N2", {"X.2"}}});
    // erase returns how many entries went; without this check a misspelled name would leave the
    // circuit whole and the case would test nothing.
    ASSERT_EQ(circuit.nodes.erase(c.removed), 1u);
    auto r = compile_circuit(circuit, ModelOptions{}, true);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "X: chýba vnútorný uzol");
  }
}

TEST(CompileCircuit, RepeatableAndFormsAgreeOnDevices) {
  // Mixes parts whose results depend on the options set below: tolerances for R1 and C1, the diode
  // spread for D1, the macro model for U1 and noise for the resistive parts.
  const Circuit circuit = circuit_of({{"R1", "1k", "R"},
                                      {"C1", "1u", "C"},
                                      {"L1", "1", "L"},
                                      {"U1", "", "B082D"},
                                      {"D1", "KA261", "D"},
                                      {"P1", "10k", "R_Potentiometer"}},
                                     {{"N1", {"R1.1", "U1.3", "D1.1", "P1.1"}},
                                      {"N2", {"R1.2", "C1.1", "L1.1", "U1.1", "U1.2", "D1.2", "P1.2"}},
                                      {"N3", {"C1.2", "L1.2", "P1.3"}}});
  ModelOptions o;
  o.opamp_macros = true;
  o.noise_on = true;
  o.tolerances_on = true;
  o.seed = 7;
  o.diode_is_spread = 0.3;
  // Unlike the rows made by tolerance_of, these have a real width, so the factors depend on the
  // seed and a draw that varied between calls would show up.
  o.tolerance_table = std::vector<ToleranceRow>{{"R1", -0.05, 0.05}, {"C1", -0.1, 0.1}};
  auto a = compile_circuit(circuit, o, true);
  auto b = compile_circuit(circuit, o, true);
  ASSERT_TRUE(a.ok() && b.ok());
  // The first result serves as the expectation for the second, so no drawn value has to be written
  // down here.
  expect_compiled(*b, a->devices, a->capacitors);
  // U1 has only pins 1, 2 and 3 wired, so a single section adds a capacitor.
  EXPECT_EQ(a->capacitors.size(), 3u);  // C1, L1's internal node, the op-amp's internal node
  auto dc = compile_circuit(circuit, o, false);
  ASSERT_TRUE(dc.ok());
  EXPECT_TRUE(dc->capacitors.empty());
  // The device lists can match because the options name no input and no shorted capacitor, the
  // cases in which the DC form adds devices. C1's value goes unread in the DC form, and that must
  // not change what the parts after it receive.
  EXPECT_EQ(compile_test::texts(dc->devices), compile_test::texts(a->devices));
}

}  // namespace
}  // namespace solver
