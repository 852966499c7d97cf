// board-ac: small-signal figures of the 29-band board, computed from the stored netlist as
// the simulator compiles it (m11 options, compile_circuit, operating point, ac_system).
//
// Each network is driven as the engine drives it: its two input nodes are sources behind the
// compiled input resistors (front: the balanced pair +v/2, -v/2 behind 100 Ω; corrector and
// back: v behind 0.01 Ω), the corrector is loaded by its 30 kΩ block load, and the three
// transfers are chained: front EQ_IN, corrector output, back OUT_HOT - OUT_COLD.
//
//   board-ac           the whole table
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/src/numfmt.h"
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

namespace {

using solver::ModelOptions;
using solver::ModelVariant;
using Complex = std::complex<double>;
namespace st = solver::skryte;

constexpr double kPi = 3.141592653589793;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "board-ac: %s\n", what.c_str());
  std::exit(1);
}

// One network linearised at its operating point, with its drive.
struct Network {
  const solver::Circuit* circuit = nullptr;
  solver::AcSystem sys;
  std::vector<std::pair<std::size_t, double>> drive;  // node, injected current per unit input

  std::size_t node(const std::string& name) const {
    const auto it = circuit->nodes.find(name);
    if (it == circuit->nodes.end()) die("no node " + name);
    return it->second;
  }

  // Node voltages (index = node number; 0 is ground) at f for a unit input.
  std::vector<Complex> solve_at(double f) const {
    const std::size_t n = sys.n;
    std::vector<Complex> a(n * n), b(n);
    const double w = 2.0 * kPi * f;
    for (std::size_t i = 0; i < n * n; ++i) a[i] = Complex(sys.g[i], w * sys.c[i]);
    for (const auto& [k, i] : drive) b[k - 1] += i;
    const double min_pivot = std::nextafter(1e-300, 1.0);  // any pivot above 1e-300
    if (!solver::solve_dense_complex(a, b, n, min_pivot)) die("singular system at " + base::fmt_display(f) + " Hz");
    std::vector<Complex> v(n + 1);
    std::copy(b.begin(), b.end(), v.begin() + 1);
    return v;
  }
};

const solver::Circuit& board() {
  static const solver::Circuit c = [] {
    auto n = solver::parse_netlist(st::BOARD_NETLIST());
    if (!n.ok()) die(n.error());
    return solver::build_circuit(std::move(n).take());
  }();
  return c;
}

// The network of a variant with the options changed by `tweak`, at the operating point
// `op` (solved here when empty: the corrector is linear, so one point serves every setting).
Network network(ModelVariant v, const std::function<void(ModelOptions&)>& tweak, std::vector<double>& op) {
  const solver::Circuit& c = board();
  ModelOptions o = solver::m11_variant_options(v);
  tweak(o);
  auto compiled = solver::compile_circuit(c, o, true);
  if (!compiled.ok()) die(compiled.error());
  const std::size_t n = c.node_count - 1;
  if (op.empty()) {
    const solver::MnaSystem sys(compiled->devices, n);
    auto x = solver::dc_solve_source_stepping(sys, std::nullopt);
    if (!x.ok()) die(x.error());
    op = std::move(x).take();
  }
  Network net;
  net.circuit = &c;
  net.sys = solver::ac_system(*compiled, n, op);
  const double g_in = 1.0 / o.input_r;
  if (v == ModelVariant::Front) {
    net.drive = {{net.node(o.input1), 0.5 * g_in}, {net.node(o.input2), -0.5 * g_in}};
  } else {
    net.drive = {{net.node(o.input1), g_in}};
  }
  for (const auto& row : solver::m11_block_table(v)) {
    for (const auto& load : row.loads) {  // loads to ground only on this board
      const std::size_t k = net.node(load.node);
      net.sys.g[(k - 1) * n + (k - 1)] += 1.0 / load.resistance;
    }
  }
  return net;
}

double db(Complex h) { return 20.0 * std::log10(std::abs(h)); }

std::vector<double> log_grid(double lo, double hi, std::size_t count) { return solver::log_frequencies(lo, hi, count); }

// Corrector with the given fader positions (band -> x) and EQ switch.
struct Corrector {
  std::vector<double> op;
  Network at(const std::vector<double>& x, std::uint8_t eq) {
    return network(
        ModelVariant::Corrector,
        [&](ModelOptions& o) {
          for (std::size_t k = 0; k < x.size(); ++k) solver::set_band_slider(o, k, x[k]);
          solver::set_eq_switch(o, eq);
        },
        op);
  }
  Complex gain(const Network& n, double f) const {
    const auto v = n.solve_at(f);
    return v[n.node(solver::m11_corrector_output_node())] / v[n.node(st::M11_CORRECTOR_IN())];
  }
};

std::vector<double> centred() { return std::vector<double>(solver::kBandCount, 0.5); }

// Level fader law (dB at LEVEL position p), as the host's texts read it.
double fader_law_db(float p) {
  static const float t[21] = {13.89f, 11.68f, 9.78f,  8.09f,  6.55f,  5.11f,  3.76f,   2.46f,   1.20f,   -0.03f, -1.26f,
                              -2.48f, -3.71f, -4.97f, -6.26f, -7.61f, -9.05f, -10.58f, -12.27f, -14.16f, -16.35f};
  p = std::clamp(p, 0.0f, 1.0f);
  const float x = (1.0f - p) * 20.0f;
  const auto i = std::min<std::size_t>(static_cast<std::size_t>(std::max(0.0f, std::floor(x))), 19);
  return static_cast<double>(t[i] + (x - static_cast<float>(i)) * (t[i + 1] - t[i]) + -0.004439830780029297f);
}

std::string f2(double v, int p) { return base::fmt_fixed(v, p, true); }

}  // namespace

int main() {
  Corrector corr;
  // Band centres, boost and cut with the whole board present.
  std::printf("band  centre Hz    peak Hz   err %%   boost dB    cut dB\n");
  double worst_f = 0.0, worst_g = 0.0;
  for (std::size_t k = 0; k < solver::kBandCount; ++k) {
    const double f0 = solver::BAND_CENTRES[k];
    auto x = centred();
    x[k] = 1.0;
    const Network up = corr.at(x, 1);
    x[k] = 0.0;
    const Network down = corr.at(x, 1);
    // Peak of the boost curve: a ±8 % scan, then a parabola through the best three points.
    const auto freqs = log_grid(f0 / 1.08, f0 * 1.08, 33);
    std::vector<double> g;
    for (double f : freqs) g.push_back(db(corr.gain(up, f)));
    const std::size_t i = static_cast<std::size_t>(std::max_element(g.begin(), g.end()) - g.begin());
    double peak = freqs[i];
    if (i > 0 && i + 1 < g.size()) {
      const double s = 0.5 * (g[i - 1] - g[i + 1]) / (g[i - 1] - 2 * g[i] + g[i + 1]);
      peak = freqs[i] * std::pow(freqs[i + 1] / freqs[i], s);
    }
    const double boost = db(corr.gain(up, f0)), cut = db(corr.gain(down, f0));
    worst_f = std::max(worst_f, std::fabs(peak / f0 - 1) * 100);
    worst_g = std::max({worst_g, std::fabs(boost - 12), std::fabs(cut + 12)});
    std::printf("%4zu  %9s  %9s  %6s  %8s  %8s\n", k, base::fmt_fixed(f0, 1).c_str(), base::fmt_fixed(peak, 1).c_str(),
                f2(100 * (peak / f0 - 1), 2).c_str(), f2(boost, 2).c_str(), f2(cut, 2).c_str());
  }
  std::printf("worst centre error %s %%, worst boost/cut error %s dB (targets 3 %%, 0.5 dB)\n",
              base::fmt_fixed(worst_f, 2).c_str(), base::fmt_fixed(worst_g, 2).c_str());

  const auto audio = log_grid(20.0, 20000.0, 61);
  auto span_db = [&](const Network& n) {
    double lo = 1e9, hi = -1e9;
    for (double f : audio) {
      const double d = db(corr.gain(n, f));
      lo = std::min(lo, d);
      hi = std::max(hi, d);
    }
    return f2(lo, 4) + ".." + f2(hi, 4);
  };
  std::printf("faders centred, 20 Hz..20 kHz: %s dB (target ±0.05)\n", span_db(corr.at(centred(), 1)).c_str());
  std::printf("EQ off, faders up, 20 Hz..20 kHz: %s dB\n",
              span_db(corr.at(std::vector<double>(solver::kBandCount, 1.0), 0)).c_str());

  // Overall gain through the chain against the level fader law, faders centred, at 1 kHz.
  std::vector<double> op_front, op_back;
  const Network front = network(
      ModelVariant::Front, [](ModelOptions&) {}, op_front);
  const Network flat = corr.at(centred(), 1);
  auto chain = [&](double level, double f) {
    std::vector<double> op = op_back;
    const Network back = network(
        ModelVariant::Back, [&](ModelOptions& o) { solver::set_level_pot(o, 1.0 - level); }, op);
    const auto vf = front.solve_at(f);
    const auto vb = back.solve_at(f);
    const Complex hb = (vb[back.node(solver::m11_output_pos_node())] - vb[back.node(solver::m11_output_neg_node())]) /
                       vb[back.node(st::M11_BACK_IN())];
    return vf[front.node(solver::m11_front_output_node())] * corr.gain(flat, f) * hb;
  };
  std::printf("LEVEL   law dB   board dB    error\n");
  double worst_l = 0.0;
  for (int i = 0; i <= 20; ++i) {
    const float p = static_cast<float>(i) / 20.0f;
    const double law = fader_law_db(p), got = db(chain(static_cast<double>(p), 1000.0));
    worst_l = std::max(worst_l, std::fabs(got - law));
    std::printf("%5s  %7s  %8s  %7s\n", base::fmt_fixed(static_cast<double>(p), 2).c_str(), f2(law, 2).c_str(),
                f2(got, 3).c_str(), f2(got - law, 3).c_str());
  }
  double lo = 1e9, hi = -1e9;
  for (double f : audio) {
    const double d = db(chain(0.5514, f));
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
  std::printf("worst level law error %s dB (target 0.1); default LEVEL 0.5514 overall %s..%s dB over 20 Hz..20 kHz\n",
              base::fmt_fixed(worst_l, 3).c_str(), f2(lo, 4).c_str(), f2(hi, 4).c_str());
  return 0;
}
