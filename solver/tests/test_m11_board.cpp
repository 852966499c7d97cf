// The generated 29-band board as the simulator compiles it: each network compiles, the
// corrector is all-linear, the operating point at rest is quiet, and the AC figures that the
// design was tuned for still hold (a regression guard on regenerated board data).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "solver/generated/m11_stored.h"
#include "solver/src/lib/ac_analysis.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/compile_circuit.h"
#include "solver/src/lib/netlist.h"
#include "solver/src/m11/band_data.h"
#include "solver/src/m11/board_networks.h"
#include "solver/src/m11/board_options.h"
#include "solver/src/mna/mna_system.h"
#include "solver/src/mna/operating_point.h"

namespace solver {
namespace {

namespace st = skryte;

const Circuit& board() {
  static const Circuit c = build_circuit(parse_netlist(st::BOARD_NETLIST()).value());
  return c;
}

CompiledCircuit compiled(const ModelOptions& o) {
  auto c = compile_circuit(board(), o, true);
  EXPECT_TRUE(c.ok()) << c.error();
  return c.ok() ? std::move(c).take() : CompiledCircuit{};
}

std::vector<double> rest_point(const ModelOptions& o) {
  const MnaSystem sys(compiled(o).devices, board().node_count - 1);
  auto x = dc_solve_source_stepping(sys, std::nullopt);
  EXPECT_TRUE(x.ok()) << x.error();
  return x.ok() ? std::move(x).take() : std::vector<double>(board().node_count - 1, 0.0);
}

double volts(const std::vector<double>& op, const std::string& node) { return op[board().nodes.at(node) - 1]; }

double db(std::complex<double> h) { return 20.0 * std::log10(std::abs(h)); }

TEST(M11Board, CorrectorCompilesToLinearElementsOnly) {
  const CompiledCircuit c = compiled(m11_variant_options(ModelVariant::Corrector));
  int opamps = 0;
  for (const Device& d : c.devices) {
    SCOPED_TRACE(d.fmt());
    if (const auto* a = d.get_if<OpAmp2>()) {
      // The block build's linear classification: ilim >= 1, vmax >= 1e5, kdb = 0.
      EXPECT_GE(a->ilim, 1.0);
      EXPECT_GE(a->vmax, 100000.0);
      EXPECT_EQ(a->kdb, 0.0);
      ++opamps;
    } else {
      EXPECT_TRUE(d.get_if<R>() || d.get_if<Isrc>());
    }
  }
  EXPECT_EQ(opamps, 30);
  // 72 band capacitors and one integrating capacitance per op-amp section.
  EXPECT_EQ(c.capacitors.size(), kBandCapCount + 30);
}

TEST(M11Board, FrontAndBackCompileWithTheirNonlinearParts) {
  const CompiledCircuit front = compiled(m11_variant_options(ModelVariant::Front));
  int linearised = 0;
  for (const Device& d : front.devices) {
    if (const auto* q = d.get_if<Bjt>()) {
      ASSERT_TRUE(q->lin.has_value());  // marked for freezing at the operating point
      EXPECT_TRUE(std::isnan(q->lin->first));
      ++linearised;
    }
    EXPECT_FALSE(d.get_if<Diode>());
  }
  EXPECT_EQ(linearised, 2);
  const CompiledCircuit back = compiled(m11_variant_options(ModelVariant::Back));
  int diodes = 0, limited = 0;
  for (const Device& d : back.devices) {
    diodes += d.get_if<Diode>() != nullptr;
    if (const auto* a = d.get_if<OpAmp2>()) limited += a->vmax == 13.0;
  }
  EXPECT_EQ(diodes, 2);
  EXPECT_EQ(limited, 2);  // front and back op-amps keep their output limits
}

TEST(M11Board, RestPointIsQuiet) {
  const std::vector<double> front = rest_point(m11_variant_options(ModelVariant::Front));
  const std::vector<double> back = rest_point(m11_variant_options(ModelVariant::Back));
  // Offsets of a few millivolts only, far from the ±13 V swing.
  EXPECT_LT(std::fabs(volts(front, m11_front_output_node())), 0.05);
  EXPECT_LT(std::fabs(volts(back, m11_output_pos_node())), 0.05);
  EXPECT_LT(std::fabs(volts(back, m11_output_neg_node())), 0.05);
  // The clip node is far below the 2.11 V threshold at rest.
  EXPECT_LT(volts(back, m11_clip_node()), 0.5);
  // The followers' emitters sit one junction below their grounded bases.
  EXPECT_NEAR(volts(front, "FE_E1"), -0.6, 0.1);
}

struct Corrector {
  std::vector<double> op = rest_point(m11_variant_options(ModelVariant::Corrector));
  // Corrector output over its input at f, loaded by the block table's 30 kΩ.
  std::complex<double> gain(const ModelOptions& o, double f) const {
    auto c = compile_circuit(board(), o, true);
    AcSystem sys = ac_system(c.value(), board().node_count - 1, op);
    const std::size_t k = board().nodes.at(m11_corrector_output_node());
    sys.g[(k - 1) * sys.n + (k - 1)] += 1.0 / 30000.0;
    const double freq[] = {f};
    auto h = ac_transfer(sys, board().nodes.at(st::M11_CORRECTOR_IN()), k, freq);
    EXPECT_TRUE(h.ok());
    return h.ok() ? (*h)[0] : std::complex<double>{};
  }
};

TEST(M11Board, CorrectorFiguresHold) {
  const Corrector corr;
  const ModelOptions flat = m11_variant_options(ModelVariant::Corrector);
  for (double f : {20.0, 1000.0, 20000.0}) {
    SCOPED_TRACE(f);
    EXPECT_NEAR(db(corr.gain(flat, f)), 0.0, 0.05);
  }
  struct Case {
    const char* name;
    std::size_t band;
    double x;
    double expected_db;
  };
  const Case cases[] = {
      {"31.5 Hz boost", 0, 1.0, 12.0}, {"1 kHz boost", 15, 1.0, 12.0},
      {"1 kHz cut", 15, 0.0, -12.0},   {"20 kHz boost", 28, 1.0, 12.0},
      {"20 kHz cut", 28, 0.0, -12.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelOptions o = m11_variant_options(ModelVariant::Corrector);
    set_band_slider(o, c.band, c.x);
    const double f0 = BAND_CENTRES[c.band];
    const double at = db(corr.gain(o, f0));
    EXPECT_NEAR(at, c.expected_db, 0.5);
    // The centre is the extreme of the band's curve: 3 % away it is smaller in size.
    EXPECT_LT(std::fabs(db(corr.gain(o, f0 * 1.03))), std::fabs(at));
    EXPECT_LT(std::fabs(db(corr.gain(o, f0 / 1.03))), std::fabs(at));
  }
  // EQ off bypasses the bands, whatever the faders say.
  ModelOptions off = m11_variant_options(ModelVariant::Corrector);
  for (std::size_t k = 0; k < kBandCount; ++k) set_band_slider(off, k, 1.0);
  set_eq_switch(off, 0);
  EXPECT_NEAR(db(corr.gain(off, 1000.0)), 0.0, 0.01);
}

}  // namespace
}  // namespace solver
