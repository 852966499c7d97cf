// The generated 29-band board as the simulator compiles it: each network compiles, the
// corrector is all-linear, the operating point at rest is quiet, and the AC figures that the
// design was tuned for still hold (a regression guard on regenerated board data).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <utility>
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
#include "solver/src/modal/eigen.h"
#include "solver/src/modal/modal_filter.h"
#include "solver/src/modal/state_space.h"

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
  // A follower per band and at least one summing amplifier.
  EXPECT_GT(opamps, static_cast<int>(kBandCount));
  // 72 band capacitors and one integrating capacitance per op-amp section; compensation
  // capacitors are folded into their op-amps.
  EXPECT_EQ(c.capacitors.size(), kBandCapCount + static_cast<std::size_t>(opamps));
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
    EXPECT_NEAR(db(corr.gain(flat, f)), 0.0, 0.1);
  }
  struct Case {
    const char* name;
    std::size_t band;
    double x;
    double expected_db;
  };
  const Case cases[] = {
      {"31.5 Hz boost", 0, 1.0, 12.0}, {"1 kHz boost", 15, 1.0, 12.0}, {"1 kHz cut", 15, 0.0, -12.0},
      {"20 kHz boost", 28, 1.0, 12.0}, {"20 kHz cut", 28, 0.0, -12.0},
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

// The corrector's discrete state space under the trapezoidal rule at fs, with one history
// current per capacitance as the state (the block engine's companion form: conductance
// g = 2C/h, history J = g·v + i, so J' = 2g·v' − J):
//   M v' = b_in u + B J,  M = G + B·diag(g)·Bᵀ
//   A = 2·diag(g)·Bᵀ·M⁻¹·B − I,  b = 2·diag(g)·Bᵀ·M⁻¹·b_in,  y = V(out) = c·J + d·u.
StateSpace corrector_state_space(ModelOptions o, double fs, const std::vector<double>& op) {
  prewarp_band_caps(o, fs);
  const CompiledCircuit cc = compiled(o);
  AcSystem sys = ac_system(cc, board().node_count - 1, op);
  const std::size_t n = sys.n, m = cc.capacitors.size();
  const std::size_t out = board().nodes.at(m11_corrector_output_node());
  sys.g[(out - 1) * n + (out - 1)] += 1.0 / 30000.0;
  const double h = 1.0 / fs;
  std::vector<double> g(m);
  auto at = [&](std::size_t node, std::size_t col, std::vector<double>& mat, double v) {
    if (node != 0) mat[(node - 1) * (m + 1) + col] += v;
  };
  // Right-hand sides: one column per capacitance (its incidence) and the input column.
  std::vector<double> rhs(n * (m + 1), 0.0);
  for (std::size_t i = 0; i < m; ++i) {
    const CapacitorItem& c = cc.capacitors[i];
    g[i] = 2.0 * c.c / h;
    const std::size_t a = c.a, b = c.b;
    for (auto [r, s] : {std::pair{a, a}, std::pair{b, b}}) {
      if (r != 0) sys.g[(r - 1) * n + (s - 1)] += g[i];
    }
    if (a != 0 && b != 0) {
      sys.g[(a - 1) * n + (b - 1)] -= g[i];
      sys.g[(b - 1) * n + (a - 1)] -= g[i];
    }
    at(a, i, rhs, 1.0);
    at(b, i, rhs, -1.0);
  }
  at(board().nodes.at(st::M11_CORRECTOR_IN()), m, rhs, 1.0 / o.input_r);
  const auto inv = lu_inverse(sys.g, n);
  EXPECT_TRUE(inv.has_value());
  // X = M⁻¹·rhs, n × (m + 1).
  std::vector<double> x(n * (m + 1), 0.0);
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t k = 0; k < n; ++k) {
      const double v = (*inv)[r * n + k];
      if (v == 0.0) continue;
      for (std::size_t col = 0; col <= m; ++col) x[r * (m + 1) + col] += v * rhs[k * (m + 1) + col];
    }
  }
  auto volt_diff = [&](const CapacitorItem& c, std::size_t col) {
    const double va = c.a ? x[(c.a - 1) * (m + 1) + col] : 0.0;
    const double vb = c.b ? x[(c.b - 1) * (m + 1) + col] : 0.0;
    return va - vb;
  };
  StateSpace ss;
  ss.n = m;
  ss.a.assign(m * m, 0.0);
  ss.b.assign(m, 0.0);
  ss.c.assign(m, 0.0);
  ss.x0.assign(m, 0.0);
  for (std::size_t r = 0; r < m; ++r) {
    for (std::size_t col = 0; col < m; ++col) {
      ss.a[r * m + col] = 2.0 * g[r] * volt_diff(cc.capacitors[r], col) - (r == col ? 1.0 : 0.0);
    }
    ss.b[r] = 2.0 * g[r] * volt_diff(cc.capacitors[r], m);
    ss.c[r] = x[(out - 1) * (m + 1) + r];
  }
  ss.d = x[(out - 1) * (m + 1) + m];
  return ss;
}

TEST(M11Board, CorrectorDiagonalisesIntoAModalFilter) {
  // Parallel capacitor pairs give exact, unobservable modes at z = −1; the decomposition and
  // the 256-sample check of the corrector model build must still pass.
  const Corrector corr;
  struct Case {
    const char* name;
    double fs;
    std::size_t band;
    double x;
  };
  const Case cases[] = {{"centred, 48 kHz", 48000.0, 0, 0.5},
                        {"20 kHz up, 48 kHz", 48000.0, 28, 1.0},
                        {"31.5 Hz down, 96 kHz", 96000.0, 0, 0.0},
                        {"2.5 kHz up, 192 kHz", 192000.0, 19, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelOptions o = m11_variant_options(ModelVariant::Corrector);
    set_band_slider(o, c.band, c.x);
    const StateSpace ss = corrector_state_space(o, c.fs, corr.op);
    auto filter = build_modal_filter(ss, 1e-9);
    ASSERT_TRUE(filter.ok()) << filter.error();
    const ModalCheck check = check_modal_filter(*filter, ss, 256);
    EXPECT_LE(check.max_error / std::max(check.max_reference, 1e-9), 0.001);
    EXPECT_GT(check.max_reference, 0.5);  // the direct path carries the signal
  }
}

}  // namespace
}  // namespace solver
