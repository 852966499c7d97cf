// board-ac: small-signal figures of the 29-band board, computed from the stored netlist as
// the simulator compiles it (m11 options, compile_circuit, operating point, ac_system).
//
// Each network is driven as the engine drives it: its two input nodes are sources behind the
// compiled input resistors (front: the balanced pair +v/2, -v/2 behind 100 Ω; corrector and
// back: v behind 0.01 Ω), the corrector is loaded by its 30 kΩ block load, and the three
// transfers are chained: front EQ_IN, corrector output, back OUT_HOT - OUT_COLD.
//
//   board-ac               the analogue circuit
//   board-ac --rate HZ     the corrector as the simulator runs it at HZ: band capacitors
//                          prewarped, the response at f read at fs/π·tan(πf/fs)
//
// Band figures are over the corrector's flat response at the same frequency (the chain is set
// to 0 dB with the faders centred), the flat and EQ-off lines are absolute.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <string_view>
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
constexpr std::size_t kBands = solver::kBandCount;
constexpr double kFullScaleVolts = 11.233724381389269;  // a 0 dBFS sample at the board input

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "board-ac: %s\n", what.c_str());
  std::exit(1);
}

const solver::Circuit& board() {
  static const solver::Circuit c = [] {
    auto n = solver::parse_netlist(st::BOARD_NETLIST());
    if (!n.ok()) die(n.error());
    return solver::build_circuit(std::move(n).take());
  }();
  return c;
}

std::size_t node(const std::string& name) {
  const auto it = board().nodes.find(name);
  if (it == board().nodes.end()) die("no node " + name);
  return it->second;
}

// One network linearised at its operating point, with its drive.
struct Network {
  solver::AcSystem sys;
  std::vector<std::pair<std::size_t, double>> drive;  // node, injected current per unit input
  std::vector<solver::Device> devices;

  // Node voltages (index = node number; 0 is ground) at f for the drive (or the given one).
  std::vector<Complex> solve_at(double f, const std::vector<std::pair<std::size_t, double>>* other = nullptr) const {
    const std::size_t n = sys.n;
    std::vector<Complex> a(n * n), b(n);
    const double w = 2.0 * kPi * f;
    for (std::size_t i = 0; i < n * n; ++i) a[i] = Complex(sys.g[i], w * sys.c[i]);
    for (const auto& [k, i] : other ? *other : drive) b[k - 1] += i;
    const double min_pivot = std::nextafter(1e-300, 1.0);  // any pivot above 1e-300
    if (!solver::solve_dense_complex(a, b, n, min_pivot)) die("singular system at " + base::fmt_display(f) + " Hz");
    std::vector<Complex> v(n + 1);
    std::copy(b.begin(), b.end(), v.begin() + 1);
    return v;
  }
};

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
  net.sys = solver::ac_system(*compiled, n, op);
  net.devices = compiled->devices;
  const double g_in = 1.0 / o.input_r;
  if (v == ModelVariant::Front) {
    net.drive = {{node(o.input1), 0.5 * g_in}, {node(o.input2), -0.5 * g_in}};
  } else {
    net.drive = {{node(o.input1), g_in}};
  }
  for (const auto& row : solver::m11_block_table(v)) {
    for (const auto& load : row.loads) {  // loads to ground only on this board
      const std::size_t k = node(load.node);
      net.sys.g[(k - 1) * n + (k - 1)] += 1.0 / load.resistance;
    }
  }
  return net;
}

double db(Complex h) { return 20.0 * std::log10(std::abs(h)); }

std::vector<double> log_grid(double lo, double hi, std::size_t count) { return solver::log_frequencies(lo, hi, count); }

std::vector<double> centred() { return std::vector<double>(kBands, 0.5); }

// Fader positions for band gains (dB), the other faders centred.
std::vector<double> faders(std::initializer_list<std::pair<std::size_t, double>> gains) {
  std::vector<double> x = centred();
  for (const auto& [k, g] : gains) x[k] = (g + 12.0) / 24.0;
  return x;
}

// The corrector with given fader positions and EQ switch, analogue (fs 0) or at rate fs.
struct Corrector {
  double fs = 0.0;
  std::vector<double> op;
  Network flat;

  explicit Corrector(double rate) : fs(rate) { flat = at(centred(), 1); }

  Network at(const std::vector<double>& x, std::uint8_t eq) {
    return network(
        ModelVariant::Corrector,
        [&](ModelOptions& o) {
          if (fs > 0.0) solver::prewarp_band_caps(o, fs);
          for (std::size_t k = 0; k < x.size(); ++k) solver::set_band_slider(o, k, x[k]);
          solver::set_eq_switch(o, eq);
        },
        op);
  }
  // The analogue frequency whose response the simulator gives at f.
  double warped(double f) const { return fs > 0.0 ? fs / kPi * std::tan(kPi * f / fs) : f; }
  Complex gain(const Network& n, double f) const {
    const auto v = n.solve_at(warped(f));
    return v[node(solver::m11_corrector_output_node())] / v[node(st::M11_CORRECTOR_IN())];
  }
  double rel_db(const Network& n, double f) const { return db(gain(n, f) / gain(flat, f)); }
  double top() const { return fs > 0.0 ? 0.5 * fs : 1e12; }
};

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
std::string u2(double v, int p) { return base::fmt_fixed(v, p); }

// Width in octaves of the part of a boost curve within 3 dB of its peak, from a scan over two
// octaves around f0 (linear interpolation of the crossings on the log axis).
double width_octaves(const Corrector& corr, const Network& up, double f0) {
  const auto freqs = log_grid(f0 / 2.0, std::min(f0 * 2.0, 0.999 * corr.top()), 49);
  std::vector<double> g;
  for (double f : freqs) g.push_back(corr.rel_db(up, f));
  const std::size_t m = static_cast<std::size_t>(std::max_element(g.begin(), g.end()) - g.begin());
  const double edge = g[m] - 3.0;
  auto cross = [&](std::size_t i, std::size_t j) {  // g[i] >= edge > g[j]
    const double t = (g[i] - edge) / (g[i] - g[j]);
    return std::log2(freqs[i]) + t * (std::log2(freqs[j]) - std::log2(freqs[i]));
  };
  std::size_t lo = m, hi = m;
  while (lo > 0 && g[lo - 1] >= edge) --lo;
  while (hi + 1 < g.size() && g[hi + 1] >= edge) ++hi;
  const double a = lo > 0 ? cross(lo, lo - 1) : std::log2(freqs[0]);
  if (hi + 1 == g.size()) return 2.0 * (std::log2(freqs[m]) - a);  // runs into the top: twice the lower half
  return cross(hi, hi + 1) - a;
}

void band_figures(Corrector& corr) {
  constexpr double kSteps[6] = {-9, -6, -3, 3, 6, 9};
  std::printf("band  centre Hz   peak Hz   +12 dB   -12 dB  width oct  dip dB   law error at -9 -6 -3 +3 +6 +9 dB\n");
  double worst_f = 0.0, worst_g = 0.0, worst_law = 0.0, worst_dip = -99.0, lo_w = 99.0, hi_w = 0.0;
  for (std::size_t k = 0; k < kBands; ++k) {
    const double f0 = solver::BAND_CENTRES[k];
    if (f0 >= corr.top()) break;
    const Network up = corr.at(faders({{k, 12.0}}), 1);
    const Network down = corr.at(faders({{k, -12.0}}), 1);
    // Peak of the boost curve: a ±8 % scan, then a parabola through the best three points.
    const auto freqs = log_grid(f0 / 1.08, std::min(f0 * 1.08, 0.999 * corr.top()), 17);
    std::vector<double> g;
    for (double f : freqs) g.push_back(corr.rel_db(up, f));
    const std::size_t i = static_cast<std::size_t>(std::max_element(g.begin(), g.end()) - g.begin());
    double peak = freqs[i];
    if (i > 0 && i + 1 < g.size()) {
      const double s = 0.5 * (g[i - 1] - g[i + 1]) / (g[i - 1] - 2 * g[i] + g[i + 1]);
      peak = freqs[i] * std::pow(freqs[i + 1] / freqs[i], s);
    }
    const double boost = corr.rel_db(up, f0), cut = corr.rel_db(down, f0);
    const double width = width_octaves(corr, up, f0);
    std::string dip = "      ";
    if (k + 1 < kBands && solver::BAND_CENTRES[k + 1] < corr.top()) {
      const double f1 = solver::BAND_CENTRES[k + 1];
      const Network pair = corr.at(faders({{k, 12.0}, {k + 1, 12.0}}), 1);
      const double d = std::min(corr.rel_db(pair, f0), corr.rel_db(pair, f1)) - corr.rel_db(pair, std::sqrt(f0 * f1));
      worst_dip = std::max(worst_dip, d);
      dip = f2(d, 2);
    }
    std::string law;
    for (double s : kSteps) {
      const double e = corr.rel_db(corr.at(faders({{k, s}}), 1), f0) - s;
      worst_law = std::max(worst_law, std::fabs(e));
      law += " " + f2(e, 2);
    }
    worst_f = std::max(worst_f, std::fabs(peak / f0 - 1) * 100);
    worst_g = std::max({worst_g, std::fabs(boost - 12), std::fabs(cut + 12)});
    lo_w = std::min(lo_w, width);
    hi_w = std::max(hi_w, width);
    std::printf("%4zu  %9s  %8s  %7s  %7s     %5s  %6s  %s\n", k, base::fmt_fixed(f0, 1).c_str(),
                base::fmt_fixed(peak, 1).c_str(), f2(boost, 2).c_str(), f2(cut, 2).c_str(), u2(width, 2).c_str(),
                dip.c_str(), law.c_str());
  }
  std::printf(
      "worst centre error %s %%, worst boost/cut error %s dB (target 0.5), worst fader law error %s dB "
      "(target 1.0)\n",
      u2(worst_f, 2).c_str(), u2(worst_g, 2).c_str(), u2(worst_law, 2).c_str());
  std::printf("band width at +12 %s..%s octaves, worst dip between two neighbours at +12 %s dB (target 3)\n",
              u2(lo_w, 2).c_str(), u2(hi_w, 2).c_str(), f2(worst_dip, 2).c_str());
}

void overall_figures(Corrector& corr) {
  const double top = std::min(20000.0, 0.475 * corr.top() * 2.0);
  const auto audio = log_grid(20.0, top, 61);
  auto span = [&](const std::function<double(double)>& g, const std::vector<double>& freqs) {
    double lo = 1e9, hi = -1e9;
    for (double f : freqs) {
      lo = std::min(lo, g(f));
      hi = std::max(hi, g(f));
    }
    return f2(lo, 3) + ".." + f2(hi, 3);
  };
  std::vector<double> all(kBands, 1.0);
  const Network up = corr.at(all, 1);
  const auto mid = log_grid(40.0, std::min(16000.0, 0.45 * corr.top() * 2.0), 121);
  std::printf("all bands +12, 40 Hz..%s Hz: %s dB\n", base::fmt_display(mid.back()).c_str(),
              span([&](double f) { return corr.rel_db(up, f); }, mid).c_str());
  std::printf("faders centred, 20 Hz..%s Hz: %s dB (target ±0.1)\n", base::fmt_display(top).c_str(),
              span([&](double f) { return db(corr.gain(corr.flat, f)); }, audio).c_str());
  const Network off = corr.at(all, 0);
  std::printf("EQ off, faders up: %s dB\n", span([&](double f) { return db(corr.gain(off, f)); }, audio).c_str());
}

// The physical nodes of the corrector (nets of the netlist, not op-amp internal nodes), without
// its input and the rails.
std::vector<std::size_t> corrector_nodes() {
  std::set<std::string> skip = {st::M11_CORRECTOR_IN(), st::M11_RAIL_POS(), st::M11_RAIL_NEG(), st::M11_INPUT2()};
  std::vector<std::size_t> out;
  for (const auto& row : solver::m11_block_table(ModelVariant::Corrector)) {
    for (const auto& name : row.nodes) {
      if (!skip.count(name) && board().netlist.net_pins.count(name)) out.push_back(node(name));
    }
  }
  return out;
}

// Largest corrector node over the corrector output (analogue), over the given frequencies.
std::pair<double, double> largest_ratio(const Corrector& corr, const Network& n, const std::vector<double>& freqs) {
  const auto nodes = corrector_nodes();
  const std::size_t out = node(solver::m11_corrector_output_node());
  std::pair<double, double> best{0.0, 0.0};
  for (double f : freqs) {
    const auto v = n.solve_at(corr.warped(f));
    for (std::size_t k : nodes) best = std::max(best, {std::abs(v[k]) / std::abs(v[out]), f});
  }
  return best;
}

void swing_and_noise(Corrector& corr, double front_gain) {
  std::pair<double, double> one{0.0, 0.0};
  std::size_t one_band = 0;
  for (std::size_t k = 0; k < kBands; ++k) {
    const double f0 = solver::BAND_CENTRES[k];
    const auto near = log_grid(f0 / 2.0, std::min(2.0 * f0, 20000.0), 61);
    const auto r = largest_ratio(corr, corr.at(faders({{k, 12.0}}), 1), near);
    if (r > one) {
      one = r;
      one_band = k;
    }
  }
  // A fine grid: the narrowest resonances are a few hundredths of an octave wide.
  const auto audio = log_grid(20.0, 20000.0, 241);
  const auto all = largest_ratio(corr, corr.at(std::vector<double>(kBands, 1.0), 1), audio);
  std::printf(
      "largest corrector node over its output (target 1.5): one band +12 %s (band %zu, %s Hz), "
      "all +12 %s (%s Hz)\n",
      u2(one.first, 2).c_str(), one_band, base::fmt_fixed(one.second, 0).c_str(), u2(all.first, 2).c_str(),
      base::fmt_fixed(all.second, 0).c_str());
  // Volts at 0 dBFS, faders centred and all +12, any audio frequency.
  const auto nodes = corrector_nodes();
  auto peak = [&](const Network& n) {
    double best = 0.0;
    for (double f : audio) {
      const auto v = n.solve_at(f);
      const double in = std::abs(v[node(st::M11_CORRECTOR_IN())]);
      for (std::size_t k : nodes) best = std::max(best, std::abs(v[k]) / in);
    }
    return best * front_gain * kFullScaleVolts;
  };
  std::printf(
      "0 dBFS at the default LEVEL: largest corrector node %s V peak with the faders centred, %s V with all "
      "bands +12\n",
      u2(peak(corr.flat), 2).c_str(), u2(peak(corr.at(std::vector<double>(kBands, 1.0), 1)), 2).c_str());
  // Noise gain of the summing amplifiers (the op-amp sections that are not followers): an
  // input voltage noise e acts as a current gm·e into the section's internal node.
  const std::size_t out = node(solver::m11_corrector_output_node());
  for (double f : {20.0, 1000.0, 20000.0}) {
    std::string each;
    double total = 0.0;
    for (const solver::Device& d : corr.flat.devices) {
      const auto* a = d.get_if<solver::OpAmp2>();
      if (a == nullptr || a->m == a->o) continue;
      const std::vector<std::pair<std::size_t, double>> e = {{a->x, a->gm}};
      const double g = std::abs(corr.flat.solve_at(f, &e)[out]);
      total += g * g;
      each += (each.empty() ? "" : ", ") + base::fmt_fixed(g, 1);
    }
    std::printf("summing amplifiers' noise gain at %s Hz, faders centred: %s (together %s, %s dB)\n",
                base::fmt_display(f).c_str(), each.c_str(), base::fmt_fixed(std::sqrt(total), 1).c_str(),
                base::fmt_fixed(10.0 * std::log10(total), 1).c_str());
  }
}

void level_law(Corrector& corr) {
  // Overall gain through the chain against the level fader law, faders centred, at 1 kHz.
  std::vector<double> op_front, op_back;
  const Network front = network(
      ModelVariant::Front, [](ModelOptions&) {}, op_front);
  auto chain = [&](double level, double f) {
    std::vector<double> op = op_back;
    const Network back = network(
        ModelVariant::Back, [&](ModelOptions& o) { solver::set_level_pot(o, 1.0 - level); }, op);
    const auto vf = front.solve_at(f);
    const auto vb = back.solve_at(f);
    const Complex hb = (vb[node(solver::m11_output_pos_node())] - vb[node(solver::m11_output_neg_node())]) /
                       vb[node(st::M11_BACK_IN())];
    return vf[node(solver::m11_front_output_node())] * corr.gain(corr.flat, f) * hb;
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
  for (double f : log_grid(20.0, 20000.0, 61)) {
    const double d = db(chain(0.5514, f));
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
  std::printf("worst level law error %s dB (target 0.1); default LEVEL 0.5514 overall %s..%s dB over 20 Hz..20 kHz\n",
              base::fmt_fixed(worst_l, 3).c_str(), f2(lo, 4).c_str(), f2(hi, 4).c_str());
  swing_and_noise(corr, std::abs(front.solve_at(1000.0)[node(solver::m11_front_output_node())]));
}

}  // namespace

int main(int argc, char** argv) {
  double fs = 0.0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--rate" && i + 1 < argc) {
      char* end = nullptr;
      fs = std::strtod(argv[++i], &end);
      if (*end != '\0' || !(fs >= 8000.0 && fs <= 1e7)) die("--rate wants a sample rate in Hz");
    } else {
      die("usage: board-ac [--rate HZ]");
    }
  }
  Corrector corr(fs);
  if (fs > 0.0) std::printf("the corrector as the simulator runs it at %s Hz\n", base::fmt_display(fs).c_str());
  band_figures(corr);
  overall_figures(corr);
  if (fs == 0.0) level_law(corr);
  return 0;
}
