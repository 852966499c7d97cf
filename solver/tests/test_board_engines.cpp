// The board's front and back networks run as block engines outside any host at 48, 96 and
// 192 kHz: small-signal sines and a sweep against the AC analysis of the same compiled
// network, sines at several levels up to overload into clipping, and a histogram of which
// level of the block step's cascade finished each block sample.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "board_engine_fixture.h"
#include "solver/src/lib/ac_analysis.h"

namespace solver {
namespace {

namespace be = board_engine;
namespace st = skryte;

constexpr double kPi = 3.141592653589793;
constexpr double kRates[] = {48000.0, 96000.0, 192000.0};

double db(double x) { return 20.0 * std::log10(x); }
double deg(double rad) { return rad * 180.0 / kPi; }

// Which level of the cascade finished a block sample, from the block's counters around it.
enum Level { kLinear, kSingle, kWalk, kLevel1, kRetry, kFailed, kLevels };
const char* const kLevelNames[kLevels] = {"linear",      "single step",     "region walk",
                                          "full Newton", "retry/sub-steps", "failed"};

struct Counters {
  std::uint64_t single, walk, retries, failures;
  explicit Counters(const Block& b)
      : single(b.single_step_accepts), walk(b.walk_accepts), retries(b.retries), failures(b.failures) {}
};

Level finished(const Block& b, const Counters& before) {
  if (b.failures != before.failures) return kFailed;
  if (b.linear) return kLinear;
  if (b.single_step_accepts != before.single) return kSingle;
  if (b.walk_accepts != before.walk) return kWalk;
  if (b.retries != before.retries) return kRetry;
  return kLevel1;
}

using Histogram = std::array<std::uint64_t, kLevels>;

// One network at one rate, driven as the plug-in drives it or single-ended.
struct Network {
  ModelVariant variant;
  double rate;
  BlockEngine engine;
  std::vector<Histogram> histogram;
  std::size_t in, out;
  std::uint64_t failed_steps = 0;

  Network(ModelVariant v, double fs) : variant(v), rate(fs), engine(build(v, fs)) {
    histogram.assign(engine.blocks.size(), Histogram{});
    in = be::node(v == ModelVariant::Front ? st::M11_INPUT1() : st::M11_BACK_IN());
    out = be::node(v == ModelVariant::Front ? m11_front_output_node() : m11_output_pos_node());
  }
  static BlockEngine build(ModelVariant v, double fs) {
    auto e = be::network(v, fs);
    if (!e.ok()) base::fatal("board network: " + e.error());
    return std::move(e).take();
  }
  const char* name() const { return variant == ModelVariant::Front ? "front" : "back"; }

  // a on the first input, b on the second.
  void sample(double a, double b) {
    const bool frame_start = engine.sample_counter % engine.decimation == 0;
    std::vector<Counters> before;
    for (const Block& blk : engine.blocks) before.emplace_back(blk);
    failed_steps += engine.process(a, b) ? 0 : 1;
    for (std::size_t k = 0; k < engine.blocks.size(); ++k) {
      if (engine.blocks[k].slow && !frame_start) continue;
      ++histogram[k][finished(engine.blocks[k], before[k])];
    }
  }
  // The plug-in's drive: the front takes a host-level sample s as the balanced pair
  // (u/2, -u/2), u = s × the input scale; the back takes its input single-ended.
  void drive_level(double s) {
    if (variant == ModelVariant::Front) {
      const double u = s * be::kInputScale;
      sample(u / 2.0, -u / 2.0);
    } else {
      sample(s, 0.0);
    }
  }

  // AC transfer V(out) / V(in) at the frequency the trapezoidal rule maps f to.
  std::complex<double> ac(double f, std::size_t out_node) const {
    const std::vector<double> op(engine.x_initial.begin() + 1, engine.x_initial.end());
    const double warped[] = {rate / kPi * std::tan(kPi * f / rate)};
    std::string in_name, out_name;
    for (const auto& [n, k] : engine.node_names) {
      if (k == in) in_name = n;
      if (k == out_node) out_name = n;
    }
    auto h = ac_transfer(be::board(), be::network_options(variant, rate), in_name, out_name, warped, op);
    if (!h.ok()) base::fatal(h.error());
    return (*h)[0];
  }

  void print_histogram() const {
    for (std::size_t k = 0; k < histogram.size(); ++k) {
      std::printf("  %-6s %3.0f kHz block %-9s", name(), rate / 1000.0, std::string(engine.blocks[k].name).c_str());
      for (int l = 0; l < kLevels; ++l) {
        if (histogram[k][l] != 0)
          std::printf(" %s %llu", kLevelNames[l], static_cast<unsigned long long>(histogram[k][l]));
      }
      std::printf("\n");
    }
  }
};

// Complex amplitude of samples at angular frequency w per sample: (2/N) Σ x[k] e^{-jwk}.
std::complex<double> phasor(const std::vector<double>& x, double w, std::size_t from = 0) {
  std::complex<double> s = 0.0;
  for (std::size_t k = from; k < x.size(); ++k) s += x[k] * std::polar(1.0, -w * static_cast<double>(k));
  return s * (2.0 / static_cast<double>(x.size() - from));
}

struct Tone {
  double f;  // exact: a whole number of cycles in `measure` samples
  std::size_t settle, measure;
};
Tone tone(double f, double rate, double settle_s) {
  const double cycles = std::max(4.0, std::round(f * 0.01));
  const std::size_t n = static_cast<std::size_t>(std::round(cycles * rate / f));
  return {cycles * rate / static_cast<double>(n), static_cast<std::size_t>(settle_s * rate), n};
}

// Runs a sine at the network's first input, single-ended, and answers V(out)/V(in) measured.
struct Measured {
  std::complex<double> h;
  double out_peak;
};
Measured run_tone(Network& net, const Tone& t, double amplitude, bool plugin_drive, std::size_t out_node) {
  const double w = 2.0 * kPi * t.f / net.rate;
  std::vector<double> vin, vout;
  double peak = 0.0;
  for (std::size_t k = 0; k < t.settle + t.measure; ++k) {
    const double u = amplitude * std::sin(w * static_cast<double>(k));
    if (plugin_drive) {
      net.drive_level(u);
    } else {
      net.sample(u, 0.0);
    }
    if (k >= t.settle) {
      vin.push_back(net.engine.x[net.in]);
      vout.push_back(net.engine.x[out_node]);
      peak = std::max(peak, std::fabs(net.engine.x[out_node]));
    }
  }
  // Samples are indexed from the start of the run: shift the phase reference accordingly.
  const std::complex<double> rot = std::polar(1.0, -w * static_cast<double>(t.settle));
  return {(phasor(vout, w) * rot) / (phasor(vin, w) * rot), peak};
}

TEST(BoardEngines, SmallSignalMatchesTheAcAnalysis) {
  for (double rate : kRates) {
    for (ModelVariant v : {ModelVariant::Front, ModelVariant::Back}) {
      Network net(v, rate);
      std::vector<std::size_t> outs = {net.out};
      if (v == ModelVariant::Back) outs.push_back(be::node(m11_output_neg_node()));
      for (double f0 : {100.0, 1000.0, 10000.0, 20000.0}) {
        const Tone t = tone(f0, rate, 0.02);
        for (std::size_t o : outs) {
          const Measured m = run_tone(net, t, 0.01, false, o);
          const std::complex<double> ref = net.ac(t.f, o);
          const double dmag = db(std::abs(m.h)) - db(std::abs(ref));
          const double dph = deg(std::arg(m.h / ref));
          std::printf(
              "  %-5s %3.0f kHz %8.1f Hz %-4s |H| %+7.3f dB (sim - AC %+.5f dB)  phase %+8.2f° (sim - AC %+.4f°)\n",
              net.name(), rate / 1000.0, t.f, o == net.out ? "out" : "out2", db(std::abs(m.h)), dmag,
              deg(std::arg(m.h)), dph);
          SCOPED_TRACE(std::string(net.name()) + " " + std::to_string(rate) + " " + std::to_string(t.f));
          EXPECT_LT(std::fabs(dmag), 0.005);
          EXPECT_LT(std::fabs(dph), 0.05);
        }
      }
      EXPECT_EQ(net.failed_steps, 0u);
      net.print_histogram();
    }
  }
}

// The plug-in's drive at several levels of a 1 kHz sine up to overload: linear up to the
// headroom, then clipped at the op-amps' swing; the back network's clip detector responds.
TEST(BoardEngines, LevelsIntoClipping) {
  struct Case {
    ModelVariant variant;
    std::vector<double> levels;  // front: host-level amplitude (1 = full scale); back: volts
    double linear_up_to;         // levels up to here keep the small-signal gain
  };
  const Case cases[] = {
      {ModelVariant::Front, {0.01, 0.1, 1.0, 2.0, 4.0, 8.0}, 2.0},
      {ModelVariant::Back, {0.01, 1.0, 5.0, 10.0, 20.0, 40.0}, 10.0},
  };
  constexpr double kSwing = 13.0;  // op-amp output limit of the front and back stages
  for (double rate : kRates) {
    for (const Case& c : cases) {
      Network net(c.variant, rate);
      const Tone t = tone(1000.0, rate, 0.02);
      const double w = 2.0 * kPi * t.f / rate;
      const std::size_t clip = be::node(m11_clip_node());
      double small = 0.0;
      for (double level : c.levels) {
        net.engine.reset();
        std::vector<double> vout;
        double peak = 0.0, clip_peak = 0.0;
        for (std::size_t k = 0; k < t.settle + t.measure; ++k) {
          net.drive_level(level * std::sin(w * static_cast<double>(k)));
          if (k < t.settle) continue;
          vout.push_back(net.engine.x[net.out]);
          peak = std::max(peak, std::fabs(net.engine.x[net.out]));
          clip_peak = std::max(clip_peak, net.engine.x[clip]);
        }
        const double gain = std::abs(phasor(vout, w)) / level;
        if (small == 0.0) small = gain;
        const double compression = db(gain) - db(small);
        std::printf("  %-5s %3.0f kHz level %6.2f: out peak %7.3f V, gain %+8.3f dB, re small signal %+8.4f dB%s\n",
                    net.name(), rate / 1000.0, level, peak, db(gain), compression,
                    c.variant == ModelVariant::Back ? (" clip node " + std::to_string(clip_peak) + " V").c_str() : "");
        SCOPED_TRACE(std::string(net.name()) + " " + std::to_string(rate) + " level " + std::to_string(level));
        ASSERT_TRUE(net.engine.is_finite());
        EXPECT_LE(peak, kSwing + 0.5);
        if (level <= c.linear_up_to) {
          EXPECT_LT(std::fabs(compression), 0.05);
        }
        if (level == c.levels.back()) {
          EXPECT_LT(compression, -3.0);  // clipped hard
          EXPECT_GT(peak, kSwing - 1.0);
        }
        if (c.variant == ModelVariant::Back && level <= 1.0) {
          EXPECT_LT(clip_peak, 1.0);
        }
        if (c.variant == ModelVariant::Back && level == c.levels.back()) {
          EXPECT_GT(clip_peak, 2.11);  // the detector's threshold is crossed
        }
      }
      EXPECT_EQ(net.failed_steps, 0u);
      net.print_histogram();
    }
  }
}

// After overload a reset network runs like a freshly built one; a NaN input is refused by the
// blocks and leaves every node voltage finite.
TEST(BoardEngines, ResetAndHealth) {
  for (ModelVariant v : {ModelVariant::Front, ModelVariant::Back}) {
    SCOPED_TRACE(v == ModelVariant::Front ? "front" : "back");
    Network fresh(v, 96000.0);
    Network used = fresh;
    const double w = 2.0 * kPi * 1000.0 / 96000.0;
    for (int k = 0; k < 1500; ++k) used.drive_level(30.0 * std::sin(w * k));
    used.engine.reset();
    EXPECT_EQ(used.engine.x, fresh.engine.x);
    double worst = 0.0;
    for (int k = 0; k < 1500; ++k) {
      fresh.drive_level(8.0 * std::sin(w * k));
      used.drive_level(8.0 * std::sin(w * k));
      for (std::size_t i = 0; i < fresh.engine.x.size(); ++i) {
        worst = std::max(worst, std::fabs(fresh.engine.x[i] - used.engine.x[i]));
      }
    }
    EXPECT_LT(worst, 1e-9);
    EXPECT_FALSE(used.engine.process(std::nan(""), 0.0));
    EXPECT_TRUE(used.engine.is_finite());
  }
}

// A logarithmic sweep 50 Hz .. 20 kHz, single-ended: per window, the fitted V(out)/V(in) at
// the window's instantaneous frequency against the AC analysis.
TEST(BoardEngines, SweepFollowsTheAcAnalysis) {
  constexpr double f0 = 50.0, f1 = 20000.0, seconds = 0.2;
  for (double rate : kRates) {
    for (ModelVariant v : {ModelVariant::Front, ModelVariant::Back}) {
      Network net(v, rate);
      const double amplitude = v == ModelVariant::Front ? 0.1 : 1.0;
      const std::size_t n = static_cast<std::size_t>(seconds * rate);
      const double k_rate = std::log(f1 / f0) / seconds;
      const auto phase = [&](double time) { return 2.0 * kPi * f0 / k_rate * (std::exp(k_rate * time) - 1.0); };
      std::vector<double> vin(n), vout(n);
      for (std::size_t k = 0; k < n; ++k) {
        net.sample(amplitude * std::sin(phase(static_cast<double>(k) / rate)), 0.0);
        vin[k] = net.engine.x[net.in];
        vout[k] = net.engine.x[net.out];
      }
      // Least-squares fit of a sin(phase) + b cos(phase) + c over each checked window of at
      // least four cycles (c takes up what remains of the start-up transient).
      double worst_mag = 0.0, worst_phase = 0.0;
      for (std::size_t start = n / 8; start < n; start += n / 8) {
        const double f_start = f0 * std::exp(k_rate * static_cast<double>(start) / rate);
        const std::size_t window = static_cast<std::size_t>(rate * std::max(0.004, 4.0 / f_start));
        if (start + window > n) break;
        const auto fit = [&](const std::vector<double>& x) {
          // Normal equations M p = r of the basis (sin, cos, 1), solved by Cramer's rule.
          double m[3][3] = {}, r[3] = {};
          for (std::size_t k = start; k < start + window; ++k) {
            const double p = phase(static_cast<double>(k) / rate);
            const double basis[3] = {std::sin(p), std::cos(p), 1.0};
            for (int i = 0; i < 3; ++i) {
              r[i] += x[k] * basis[i];
              for (int j = 0; j < 3; ++j) m[i][j] += basis[i] * basis[j];
            }
          }
          const auto det3 = [](const double q[3][3]) {
            return q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) -
                   q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
                   q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
          };
          const double d = det3(m);
          double p[2];
          for (int c = 0; c < 2; ++c) {
            double q[3][3];
            for (int i = 0; i < 3; ++i) {
              for (int j = 0; j < 3; ++j) q[i][j] = j == c ? r[i] : m[i][j];
            }
            p[c] = det3(q) / d;
          }
          return std::complex<double>(p[0], p[1]);  // a sin + b cos = Im((a + jb) e^{jp})
        };
        const std::complex<double> h = fit(vout) / fit(vin);
        const double t_mid = (static_cast<double>(start) + window / 2.0) / rate;
        const double f = f0 * std::exp(k_rate * t_mid);
        const std::complex<double> ref = net.ac(f, net.out);
        worst_mag = std::max(worst_mag, std::fabs(db(std::abs(h)) - db(std::abs(ref))));
        worst_phase = std::max(worst_phase, std::fabs(deg(std::arg(h / ref))));
      }
      std::printf("  %-5s %3.0f kHz sweep: largest |sim - AC| %.4f dB, %.3f°\n", net.name(), rate / 1000.0, worst_mag,
                  worst_phase);
      SCOPED_TRACE(std::string(net.name()) + " " + std::to_string(rate));
      EXPECT_LT(worst_mag, 0.005);
      EXPECT_LT(worst_phase, 0.05);
      EXPECT_EQ(net.failed_steps, 0u);
      net.print_histogram();
    }
  }
}

}  // namespace
}  // namespace solver
