#include "solver/src/lib/ac_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "compile_fixture.h"
#include "solver/src/mna/assembly.h"
#include "solver/src/mna/dense_lu.h"

namespace solver {
namespace {

using compile_test::circuit_of;
using compile_test::Net;
using compile_test::Part;

constexpr double kPi = std::numbers::pi;

// Operating point of a compiled circuit by Newton iteration with steps clamped to 0.1 V.
std::vector<double> operating_point(const Circuit& circuit, const ModelOptions& o) {
  auto compiled = compile_circuit(circuit, o, true);
  EXPECT_TRUE(compiled.ok());
  const std::size_t n = circuit.node_count - 1;
  const MnaSystem sys(compiled->devices, n);
  std::vector<double> x(n, 0.0), jac(n * n), res(n);
  for (int it = 0; it < 200; ++it) {
    assemble_full(sys, x, 1.0, jac, res);
    for (double& r : res) r = -r;
    EXPECT_FALSE(lu_solve_dense(jac, res, n).has_value());
    double step = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double d = std::clamp(res[i], -0.1, 0.1);
      x[i] += d;
      step = std::max(step, std::fabs(d));
    }
    if (step < 1e-13) return x;
  }
  ADD_FAILURE() << "no operating point";
  return x;
}

TEST(AcAnalysis, RcLowPassMatchesItsClosedForm) {
  // IN -1k- OUT -100n- GND, driven through the input resistor.
  const Circuit c = circuit_of({{"R1", "1k", "R"}, {"C1", "100n", "C"}},
                               {{"IN", {"R1.1"}}, {"OUT", {"R1.2", "C1.1"}}, {"GND", {"C1.2"}}});
  ModelOptions o;
  o.input1 = "IN";
  const std::vector<double> f{10.0, 1591.5494309189535, 1e5};
  auto h = ac_transfer(c, o, "IN", "OUT", f, std::vector<double>(2, 0.0));
  ASSERT_TRUE(h.ok()) << h.error();
  for (std::size_t i = 0; i < f.size(); ++i) {
    SCOPED_TRACE(f[i]);
    // The 1 nS floor on OUT shifts the result by about 1e-6 relative.
    const std::complex<double> expected = 1.0 / std::complex<double>(1.0, 2 * kPi * f[i] * 1e3 * 1e-7);
    EXPECT_LT(std::abs((*h)[i] - expected), 2e-6 * std::abs(expected));
  }
  EXPECT_NEAR(std::abs((*h)[1]), std::sqrt(0.5), 1e-6);  // the corner
  EXPECT_NEAR(std::arg((*h)[1]), -kPi / 4, 1e-6);
}

TEST(AcAnalysis, DiodeGainFollowsTheOperatingPoint) {
  // VCC (5 V rail) -10k- OUT -diode- GND, IN -100k- OUT: V(out)/V(in) = G2 / (G1 + G2 + gd).
  const Circuit c = circuit_of(
      {{"R1", "10k", "R"}, {"R2", "100k", "R"}, {"D1", "", "D"}},
      {{"VCC", {"R1.1"}}, {"OUT", {"R1.2", "R2.2", "D1.2"}}, {"IN", {"R2.1"}}, {"GND", {"D1.1"}}});
  ModelOptions o;
  o.supplies = {{"VCC", 5.0}};
  o.input1 = "IN";
  const std::vector<double> op = operating_point(c, o);
  const double vd = op[c.nodes.at("OUT") - 1];
  EXPECT_GT(vd, 0.3);
  // Diode "D" with an empty value: Is 2.5e-9 A, n 1.75, thermal voltage 0.02585 V.
  const double nvt = 1.75 * 0.02585;
  const double gd = 2.5e-9 / nvt * std::exp(vd / nvt);
  const double expected = 1e-5 / (1e-4 + 1e-5 + gd + 1e-9);
  auto h = ac_transfer(c, o, "IN", "OUT", std::vector<double>{100.0}, op);
  ASSERT_TRUE(h.ok());
  EXPECT_NEAR((*h)[0].real(), expected, 1e-6 * expected);
  EXPECT_NEAR((*h)[0].imag(), 0.0, 1e-12);
  // At zero bias the diode nearly vanishes and the gain is different.
  auto h0 = ac_transfer(c, o, "IN", "OUT", std::vector<double>{100.0}, std::vector<double>(3, 0.0));
  EXPECT_GT(std::fabs((*h0)[0].real() - expected), 0.01);
}

// One band: IN -10k- OUT -C_S- A; A -R_S- follower output; A -C_G- follower input, R_B to
// ground. The gyrator is an inductance R_S * R_B * C_G in series with about R_S.
struct Band {
  double rs, rb, cg, cs;
  double f0() const { return 1.0 / (2 * kPi * std::sqrt(rs * rb * cg * cs)); }
};

struct BandRun {
  std::vector<double> f;
  std::vector<std::complex<double>> h;
};

BandRun run_band(const Band& b, bool macros, const std::vector<double>& f) {
  const Circuit c = circuit_of({{"RIN", "10k", "R"},
                                {"CS", "1", "C"},
                                {"CG", "1", "C"},
                                {"RS", "1", "R"},
                                {"RB", "1", "R"},
                                {"U1", "", "B082D"}},
                               {{"IN", {"RIN.1"}},
                                {"OUT", {"RIN.2", "CS.1"}},
                                {"A", {"CS.2", "RS.1", "CG.1"}},
                                {"P", {"CG.2", "RB.1", "U1.3"}},
                                {"Y", {"RS.2", "U1.1", "U1.2"}},
                                {"GND", {"RB.2"}}});
  ModelOptions o;
  o.input1 = "IN";
  o.opamp_macros = macros;
  o.opamp_gain = 200000.0;
  o.opamp_gbw = 2.5e6;
  o.opamp_kdb = 0.0;
  o.resistances = {{"RS", b.rs}, {"RB", b.rb}};
  o.capacitances = {{"CS", b.cs}, {"CG", b.cg}};
  auto h = ac_transfer(c, o, "IN", "OUT", f, operating_point(c, o));
  EXPECT_TRUE(h.ok()) << h.error();
  return {f, h.ok() ? *h : std::vector<std::complex<double>>(f.size())};
}

// The frequency of the deepest point of a sweep.
double notch(const BandRun& r) {
  const auto lowest = std::min_element(r.h.begin(), r.h.end(),
                                       [](auto x, auto y) { return std::abs(x) < std::abs(y); });
  return r.f[static_cast<std::size_t>(lowest - r.h.begin())];
}

// The band's transfer with an amplifier of open-loop gain a and output resistance 100 ohm
// as follower: a Thevenin source av = a / (1 + a) behind zo = 100 / (1 + a). With the divider
// k = jw C_G R_B / (1 + jw C_G R_B) at the follower's input, the gyrator's admittance is
// (1 - av k) / (R_S + zo) + jw C_G / (1 + jw C_G R_B).
std::complex<double> band_closed_form(const Band& b, double f, std::complex<double> a) {
  const std::complex<double> jw(0.0, 2 * kPi * f);
  const std::complex<double> av = a / (1.0 + a);
  const std::complex<double> zo = 100.0 / (1.0 + a);
  const std::complex<double> k = jw * b.cg * b.rb / (1.0 + jw * b.cg * b.rb);
  const std::complex<double> y = (1.0 - av * k) / (b.rs + zo) + jw * b.cg / (1.0 + jw * b.cg * b.rb);
  const std::complex<double> z = 1.0 / (jw * b.cs) + 1.0 / y;
  return z / (1e4 + z);
}

TEST(AcAnalysis, GyratorBandResonatesAtTheTextbookFrequency) {
  struct Case {
    const char* name;
    Band band;
    bool macros;
  };
  const Case cases[] = {
      {"1 kHz band, limited amplifier", {330.0, 68e3, 10e-9, 100e-9}, false},
      {"1 kHz band, macro amplifier", {330.0, 68e3, 10e-9, 100e-9}, true},
      {"200 Hz band, macro amplifier", {330.0, 68e3, 47e-9, 470e-9}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Band& b = k.band;
    const double f0 = b.f0();
    const BandRun r = run_band(b, k.macros, log_frequencies(0.9 * f0, 1.1 * f0, 4001));
    const double f_min = notch(r);
    EXPECT_LT(std::fabs(f_min / f0 - 1.0), 0.005) << "notch at " << f_min << " Hz, textbook " << f0 << " Hz";
    // Depth: the loss R_S (1 + C_G / C_S) against the 10k feed.
    const double loss = b.rs * (1.0 + b.cg / b.cs);
    const double depth = 20 * std::log10(std::abs(band_closed_form(b, f_min, 1e12)));
    EXPECT_NEAR(depth, 20 * std::log10(loss / (1e4 + loss)), 0.3);
  }
}

// Over two decades the band follows the closed form of its follower: the limited amplifier
// with its flat gain, the macro with its pole at the gain-bandwidth product, which at 10 kHz
// moves the notch 1 % below the textbook frequency.
TEST(AcAnalysis, GyratorBandFollowsItsClosedForm) {
  struct Case {
    const char* name;
    Band band;
    bool macros;
    double f_lo, f_hi;   // sweep compared with the closed form
    double notch_shift;  // closed-form notch / textbook frequency - 1
  };
  const Case cases[] = {
      {"1 kHz band, limited amplifier", {330.0, 68e3, 10e-9, 100e-9}, false, 100.0, 10e3, 1e-4},
      {"10 kHz band, macro amplifier", {330.0, 68e3, 1e-9, 10e-9}, true, 1e3, 100e3, -0.00995},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Band& b = k.band;
    const double f0 = b.f0();
    // The macro's gain: gm 0.01 S into C_x = 0.01 / (2 pi GBW) with the leak gm / 2e5.
    const auto gain = [&](double f) {
      if (!k.macros) return std::complex<double>(2e5);
      return 0.01 / std::complex<double>(0.01 / 2e5, 2 * kPi * f * 0.01 / (2 * kPi * 2.5e6));
    };
    const BandRun wide = run_band(b, k.macros, log_frequencies(k.f_lo, k.f_hi, 41));
    for (std::size_t i = 0; i < wide.f.size(); ++i) {
      SCOPED_TRACE(wide.f[i]);
      const auto expected = band_closed_form(b, wide.f[i], gain(wide.f[i]));
      EXPECT_LT(std::abs(wide.h[i] - expected), 1e-4);  // -80 dB: the 1 nS floor on every node
    }
    const BandRun fine = run_band(b, k.macros, log_frequencies(0.95 * f0, 1.05 * f0, 4001));
    EXPECT_NEAR(notch(fine) / f0 - 1.0, k.notch_shift, 2e-4);
  }
}

TEST(AcAnalysis, Errors) {
  const Circuit c = circuit_of({{"R1", "1k", "R"}, {"R2", "x", "R"}},
                               {{"IN", {"R1.1", "R2.1"}}, {"OUT", {"R1.2", "R2.2"}}});
  ModelOptions o;
  o.excluded = {"R2"};
  const std::vector<double> f{1.0};
  const std::vector<double> op(2, 0.0);
  struct Case {
    const char* name;
    const char* in;
    const char* out;
    bool exclude;
    std::string message;
  };
  const Case cases[] = {
      {"unknown input", "NOPE", "OUT", true, "ac: uzol 'NOPE' neexistuje"},
      {"unknown output", "IN", "X", true, "ac: uzol 'X' neexistuje"},
      {"input on ground", "GND", "OUT", true, "ac: vstupný uzol je zem"},
      {"compiler errors pass through", "IN", "OUT", false, "R2: hodnota 'x'"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ModelOptions oo = o;
    if (!k.exclude) oo.excluded.clear();
    auto h = ac_transfer(c, oo, k.in, k.out, f, op);
    ASSERT_FALSE(h.ok());
    EXPECT_EQ(h.error(), k.message);
  }
  // A node that only a capacitor holds is singular at 0 Hz.
  AcSystem s{1, {0.0}, {1e-9}};
  auto dc = ac_transfer(s, 1, 1, std::vector<double>{0.0});
  ASSERT_FALSE(dc.ok());
  EXPECT_EQ(dc.error(), "ac: singulárna matica pri 0 Hz");
  auto ok = ac_transfer(s, 1, 1, std::vector<double>{1.0});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ((*ok)[0], 1.0);
}

}  // namespace
}  // namespace solver
