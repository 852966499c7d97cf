// Semiconductor part kinds of the circuit compiler.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "compile_fixture.h"
#include "solver/src/lib/compile_circuit.h"
#include "solver/src/lib/detail/compile_rules.h"
#include "solver/src/m3/tolerance.h"

namespace solver {
namespace {

using compile_test::circuit_of;
using compile_test::expect_compiled;
using compile_test::Net;
using compile_test::Part;

// Expected value of both numbers in the lin pair of a linearised transistor that has just been
// compiled. NaN never equals itself, so a plain == would not match it.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

struct SemiCase {
  const char* name;
  std::vector<Part> parts;
  std::vector<Net> nets;
  // Edits the default options; an empty function leaves them as they are.
  std::function<void(ModelOptions&)> options;
  // Expected devices in compiled order. An empty list means that the part yields no device.
  std::vector<Device> devices;
  // References of parts to be treated as stored ideal junctions.
  std::vector<std::string> ideal = {};
};

// A failed ASSERT leaves only this function, so the calling loop goes on to the next case.
void run(const SemiCase& c) {
  SCOPED_TRACE(c.name);
  ModelOptions o;
  // Calling an empty std::function would throw, hence the test.
  if (c.options) c.options(o);
  auto r = detail::compile_with(circuit_of(c.parts, c.nets), o, true, {{}, c.ideal});
  ASSERT_TRUE(r.ok()) << r.error();
  expect_compiled(*r, c.devices, {});
}

TEST(SemiconductorModels, Diodes) {
  // Pin 1 cathode on N1, pin 2 anode on N2.
  const std::vector<Net> two{{"N1", {"X.1"}}, {"N2", {"X.2"}}};
  const auto diode = [](const char* value) { return std::vector<Part>{{"X", value, "D"}}; };
  // Devices list the anode first, so {2, 1} is N2 to N1. A set diode_rs takes precedence over the
  // ideal list, and its size picks the row: 0.66 gives 4.1e-9 and 1.93, 20 gives 2.5e-9 and 1.75.
  // Without it a listed part becomes the ideal junction, and a value that matches no known name,
  // such as one with a trailing blank, gets the same row as an empty value.
  const SemiCase cases[] = {
      {"series-resistance diode, low rs row",
       diode("KA261"),
       two,
       [](ModelOptions& o) { o.diode_rs = 0.66; },
       {DiodeRs{2, 1, 4.1e-9, 1.93, 0.66}}},
      {"series-resistance diode wins over the stored list, high rs row",
       diode("KA261"),
       two,
       [](ModelOptions& o) { o.diode_rs = 20.0; },
       {DiodeRs{2, 1, 2.5e-9, 1.75, 20.0}},
       {"X"}},
      {"series-resistance diode with spread",
       diode("KA261"),
       two,
       [](ModelOptions& o) {
         // The saturation current is scaled by 1 + u * 0.3, where u depends on the seed and the
         // reference X; the expected value repeats that formula.
         o.diode_rs = 0.66;
         o.diode_is_spread = 0.3;
         o.seed = 5;
       },
       {DiodeRs{2, 1, 4.1e-9 * (1.0 + seeded_uniform(5, "X") * 0.3), 1.93, 0.66}}},
      {"stored ideal junction", diode("GA204"), two, nullptr, {Diode{2, 1, 1e-14, 1.0}}, {"X"}},
      {"germanium", diode("GA204"), two, nullptr, {Diode{2, 1, 2e-6, 1.3}}},
      {"rectifier A", diode("KY130"), two, nullptr, {Diode{2, 1, 1e-9, 1.9}}},
      {"rectifier B", diode("KY132"), two, nullptr, {Diode{2, 1, 1e-9, 1.9}}},
      {"empty value", diode(""), two, nullptr, {Diode{2, 1, 2.5e-9, 1.75}}},
      {"value with a trailing blank is not trimmed", diode("KA261 "), two, nullptr, {Diode{2, 1, 2.5e-9, 1.75}}},
      {"cathode without a node", diode("KA261"), {{"N2", {"X.2"}}}, nullptr, {}},
      {"LED red", {{"X", "LQ1132", "LED"}}, two, nullptr, {Diode{2, 1, 2.7e-16, 2.0}}},
      {"LED green", {{"X", "LQ1732", "LED"}}, two, nullptr, {Diode{2, 1, 1.2e-27, 2.0}}},
      {"LED other", {{"X", "", "LED"}}, two, nullptr, {Diode{2, 1, 1e-20, 2.0}}},
      {"Zener 12", {{"X", "KZ260/12", "D_Zener"}}, two, nullptr, {Diode{2, 1, 1e-9, 1.7, 11.221}}},
      {"Zener empty value", {{"X", "", "D_Zener"}}, two, nullptr, {Diode{2, 1, 1e-9, 1.7, 15.7}}},
  };
  for (const SemiCase& c : cases) run(c);
}

TEST(SemiconductorModels, DiodeSpreadIsPerReference) {
  ModelOptions o;
  o.diode_rs = 0.66;
  o.diode_is_spread = 0.3;
  const Circuit c = circuit_of({{"D1", "KA261", "D"}, {"D2", "KA261", "D"}},
                               {{"N1", {"D1.1", "D2.1"}}, {"N2", {"D1.2", "D2.2"}}});
  // Compiling twice with the same options must give the same draw, so the spread cannot depend on
  // earlier calls.
  auto a = compile_circuit(c, o, true);
  auto b = compile_circuit(c, o, true);
  ASSERT_TRUE(a.ok() && b.ok());
  const double is1 = a->devices[0].get_if<DiodeRs>()->is_;
  EXPECT_EQ(b->devices[0].get_if<DiodeRs>()->is_, is1);
  // D2 has the same value and seed as D1, so only its reference can make the difference.
  EXPECT_NE(a->devices[1].get_if<DiodeRs>()->is_, is1);
  // With a spread of 0.3 the current stays between 2.87e-9 and 5.33e-9.
  EXPECT_LE(std::fabs(is1 / 4.1e-9 - 1.0), 0.3);
}

TEST(SemiconductorModels, TransistorsAndFets) {
  // Pins 1, 2, 3 on N1, N2, N3: collector, base, emitter (drain, gate, source).
  const std::vector<Net> three{{"N1", {"X.1"}}, {"N2", {"X.2"}}, {"N3", {"X.3"}}};
  // Fills in what the cases share: nodes 1 to 3 and br = 5. By default there is no shot noise and
  // no linearisation.
  const auto bjt = [](bool npn, double is_, double nf, double bf, double nq = 0.0,
                      std::optional<std::pair<double, double>> lin = std::nullopt) {
    return Bjt{.c = 1, .b = 2, .e = 3, .is_ = is_, .nf = nf, .bf = bf, .br = 5.0, .npn = npn, .nq = nq, .lin = lin};
  };
  struct Row {
    const char* part;
    bool npn;
    double is_, nf, bf;
  };
  const Row rows[] = {
      {"KC810", true, 1e-14, 1.0, 300},       {"KC309B", false, 1.25e-12, 1.25, 290},
      {"KC307B", false, 1.25e-12, 1.25, 290}, {"KF517", true, 1e-14, 1.0, 60},
      {"KF506", false, 1e-14, 1.0, 100},      {"KC148", true, 8e-13, 1.18, 315},
      {"KFY46", true, 1e-14, 1.0, 100},       {"KFY18", false, 1e-14, 1.0, 100},
      {"KC509", true, 1e-14, 1.0, 300},       {"KC238A", true, 1.1e-11, 1.33, 162},
  };
  // The type comes from the part name; the value is left empty.
  for (const Row& r : rows) {
    run({r.part, {{"X", "", r.part}}, three, nullptr, {bjt(r.npn, r.is_, r.nf, r.bf)}});
  }
  // A transistor with an unconnected emitter yields no device. The smoothing scale of the first
  // JFET kind is its n times 0.025852, so 3.2 gives 0.0827 and the default 1.5 gives 0.038778. The
  // second kind has that last number fixed, and jfet_a_n = 9 must not move it.
  const SemiCase cases[] = {
      {"linearised transistor with shot noise and base-emitter flicker",
       {{"X", "", "KC810"}},
       three,
       [](ModelOptions& o) {
         o.linearized = {"X"};
         o.noise_on = true;
         // X is listed twice; the first entry counts, so the expected flicker source between base
         // and emitter has 3e-21 and not 1.0.
         o.flicker = {{"X", 3e-21}, {"X", 1.0}};
       },
       {bjt(true, 1e-14, 1.0, 300, 3.204353268e-19, std::pair{kNan, kNan}), Noise1f{.a = 2, .b = 3, .amp2 = 3e-21}}},
      {"noise off: no shot noise, no flicker",
       {{"X", "", "KC810"}},
       three,
       [](ModelOptions& o) {
         // The flicker entry alone has no effect: noise_on is left at its default, so no noise
         // source is added.
         o.flicker = {{"X", 3e-21}};
       },
       {bjt(true, 1e-14, 1.0, 300)}},
      {"emitter without a node", {{"X", "", "KC810"}}, {{"N1", {"X.1"}}, {"N2", {"X.2"}}}, nullptr, {}},
      {"first JFET kind",
       {{"X", "", "BF245"}},
       three,
       [](ModelOptions& o) {
         o.jfet_a_beta = 8.93e-4;
         o.jfet_a_vp = -2.8;
         o.jfet_a_n = 3.2;
       },
       {Njfet{1, 2, 3, 8.93e-4, -2.8, 0.02, 3.2 * 0.025852, 0.0, 0.0}}},
      {"first JFET kind with noise",
       {{"X", "", "BF245"}},
       three,
       [](ModelOptions& o) { o.noise_on = true; },
       {Njfet{1, 2, 3, 0.001, -2.5, 0.02, 1.5 * 0.025852, 1.6567788e-20, 0.0}}},
      {"second JFET kind keeps its smoothing scale",
       {{"X", "", "KF521"}},
       three,
       [](ModelOptions& o) { o.jfet_a_n = 9.0; },
       {Njfet{1, 2, 3, 6.125e-4, 0.11, 0.01, 0.038778, 0.0, 0.0}}},
  };
  for (const SemiCase& c : cases) run(c);
}

TEST(SemiconductorModels, MosfetArray) {
  // Gates 1..6 on G1..G6, drains 14..9 on H1..H6, source 7 on S (nodes: G1..G6 1..6, H1..H6
  // 7..12, S 13).
  std::vector<Net> nets;
  // The nets go in as G1, H1, G2, H2 and so on, yet the nodes are numbered G1 to G6 and then H1 to
  // H6, so the numbering does not follow the order of insertion.
  for (int k = 1; k <= 6; ++k) {
    nets.push_back({"G" + std::to_string(k), {"X." + std::to_string(k)}});
    // Drain pins run downwards: k = 1 gives pin 14 and k = 6 gives pin 9.
    nets.push_back({"H" + std::to_string(k), {"X." + std::to_string(15 - k)}});
  }
  nets.push_back({"S", {"X.7"}});
  // The source is fixed at node 13, so this helper fits only the fully connected array.
  const auto pmos = [](std::size_t d, std::size_t g) { return Pmos{d, g, 13, 4.2e-4, -1.0, 0.01}; };
  std::vector<Net> without_6_9 = nets;
  // Removes both nets of the sixth transistor, which drops only that one. Eleven nodes remain:
  // gates 1 to 5, drains 6 to 10 and the source 11.
  std::erase_if(without_6_9, [](const Net& n) { return n.name == "G6" || n.name == "H6"; });
  std::vector<Net> without_7 = nets;
  // The six transistors share pin 7, so without its net none of them is built.
  std::erase_if(without_7, [](const Net& n) { return n.name == "S"; });
  const SemiCase cases[] = {
      {"six transistors",
       {{"X", "", "MH2009"}},
       nets,
       nullptr,
       {pmos(7, 1), pmos(8, 2), pmos(9, 3), pmos(10, 4), pmos(11, 5), pmos(12, 6)}},
      // Without G6 and H6 the S net is node 11.
      {"pins 6 and 9 open",
       {{"X", "", "MH2009"}},
       without_6_9,
       nullptr,
       {Pmos{6, 1, 11, 4.2e-4, -1.0, 0.01}, Pmos{7, 2, 11, 4.2e-4, -1.0, 0.01}, Pmos{8, 3, 11, 4.2e-4, -1.0, 0.01},
        Pmos{9, 4, 11, 4.2e-4, -1.0, 0.01}, Pmos{10, 5, 11, 4.2e-4, -1.0, 0.01}}},
      {"no common source", {{"X", "", "MH2009"}}, without_7, nullptr, {}},
  };
  for (const SemiCase& c : cases) run(c);
}

}  // namespace
}  // namespace solver
