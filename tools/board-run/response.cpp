/*
 * Measures a board's gain at chosen frequencies and prints it as tables. A silent run is recorded
 * first, then an impulse run from a copy of the board; their scaled difference is kept as h, and
 * at() and db() evaluate its spectrum one frequency at a time. Both printing functions change
 * settings only on copies, so the caller's board is neither stepped nor retuned. One silent run is
 * reused while only the bands change, but each new LEVEL gets its own, because it rebuilds the
 * back network.
 */
#include "tools/board-run/response.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/src/numfmt.h"

namespace boardrun {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kAmplitude = 0.05;

std::string fx(double v, int p, bool sign = false) { return base::fmt_fixed(v, p, sign); }

// count frequencies from lo to hi in equal ratios
std::vector<double> log_grid(double lo, double hi, std::size_t count) {
  std::vector<double> f;
  for (std::size_t i = 0; i < count; ++i) {
    // Dividing by count - 1 puts both lo and hi on the grid, so count must be at least 2. With 20,
    // 20000 and 61 each step is a factor of 1000^(1/60), about 1.122.
    f.push_back(lo * std::pow(hi / lo, static_cast<double>(i) / static_cast<double>(count - 1)));
  }
  return f;
}

// A samples value of 0 means the whole length of silence; a value above that length is cut back in
// measure_response.
ImpulseResponse response_of(const WholeBoard& board, const std::vector<double>& silence, std::size_t samples = 0) {
  return measure_response(board, silence, kAmplitude, samples == 0 ? silence.size() : samples);
}

// Rounding keeps a product that lands just under a whole number from losing a sample.
std::size_t samples_of(double seconds, double rate) { return static_cast<std::size_t>(std::round(seconds * rate)); }

// The LEVEL fader law of the plug-in's level texts, in f32 as they compute it: dB at
// position p, linear between 21 points from the top, plus a constant trim.
double level_law_db(double position) {
  static const float t[21] = {13.89f, 11.68f, 9.78f,  8.09f,  6.55f,  5.11f,  3.76f,   2.46f,   1.20f,   -0.03f, -1.26f,
                              -2.48f, -3.71f, -4.97f, -6.26f, -7.61f, -9.05f, -10.58f, -12.27f, -14.16f, -16.35f};
  const float p = std::clamp(static_cast<float>(position), 0.0f, 1.0f);
  const float x = (1.0f - p) * 20.0f;
  // The cap at 19 keeps t[i + 1] inside the table: at position 0, x is 20, i stays 19 and the
  // fraction of 1 yields t[20].
  const auto i = std::min<std::size_t>(static_cast<std::size_t>(std::max(0.0f, std::floor(x))), 19);
  // Position 0.5514 gives x = 8.972 and i = 8, so 1.20 - 0.972 * 1.23 = 0.0044, which the trim
  // brings to about 0 dB.
  return static_cast<double>(t[i] + (x - static_cast<float>(i)) * (t[i + 1] - t[i]) + -0.004439830780029297f);
}

double millis(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

std::complex<double> ImpulseResponse::at(double f) const {
  // Σ h[k] e^(−jωk) with the phasor recomputed exactly every 1024 samples.
  const double w = 2.0 * kPi * f / rate;
  std::complex<double> sum, z;
  const std::complex<double> step = std::polar(1.0, -w);
  for (std::size_t k = 0; k < h.size(); ++k) {
    // k = 0 takes this branch too, which gives z its first value. Multiplying by step saves a sine
    // and cosine per sample, and the restart bounds the rounding error that builds up in between.
    if (k % 1024 == 0) z = std::polar(1.0, -w * static_cast<double>(k));
    sum += h[k] * z;
    z *= step;
  }
  return sum;
}

double ImpulseResponse::db(double f) const { return 20.0 * std::log10(std::abs(at(f))); }

std::vector<double> silent_run(const WholeBoard& board, std::size_t samples) {
  // process() advances the networks, so the run uses a copy and an impulse run can later start
  // from the same state.
  WholeBoard b = board;
  std::vector<double> y(samples);
  for (double& v : y) v = b.process(0.0);
  return y;
}

ImpulseResponse measure_response(const WholeBoard& board, const std::vector<double>& silence, double amplitude,
                                 std::size_t samples) {
  WholeBoard b = board;
  // Past the end of silence there is nothing to subtract, so the window is shortened.
  samples = std::min(samples, silence.size());
  ImpulseResponse r{.rate = board.rate, .amplitude = amplitude, .h = std::vector<double>(samples)};
  for (std::size_t k = 0; k < samples; ++k) {
    r.h[k] = (b.process(k == 0 ? amplitude : 0.0) - silence[k]) / amplitude;
  }
  return r;
}

base::Status print_response(const WholeBoard& board, double window) {
  const std::size_t samples = samples_of(window, board.rate);
  const std::vector<double> silence = silent_run(board, samples);
  const ImpulseResponse got = response_of(board, silence);
  WholeBoard flat = board;
  // The empty gains put all faders at 0 dB. set_bands leaves the front and back networks alone, so
  // the silent run taken above serves this board as well.
  PELM_TRY(flat.set_bands({}, true));
  const ImpulseResponse ref = response_of(flat, silence);
  std::printf("response at %s Hz (impulse of %s full scale, %s s window)\n", fx(board.rate, 0).c_str(),
              fx(kAmplitude, 2).c_str(), fx(window, 2).c_str());
  std::printf("    f Hz   board dB  re centred dB\n");
  for (std::size_t k = 0; k < solver::kBandCount; ++k) {
    const double f = solver::BAND_CENTRES[k];
    const double d = got.db(f);
    std::printf("%8s  %9s  %13s\n", fx(f, 1).c_str(), fx(d, 2, true).c_str(), fx(d - ref.db(f), 2, true).c_str());
  }
  std::printf("1 kHz: %s dB\n", fx(got.db(1000.0), 3, true).c_str());
  return {};
}

base::Status print_targets(const WholeBoard& board, double window) {
  const std::size_t samples = samples_of(window, board.rate);
  // Low bands get a longer window: with a window of 0.5 s, a 100 Hz band is run for 1 s and a 1
  // kHz band for 0.5 s.
  const auto band_samples = [&](double f0) { return samples_of(std::max(window, 100.0 / f0), board.rate); };
  WholeBoard b = board;
  PELM_TRY(b.set_level(0.5514));
  // The length covers the window of the first band, since measure_response would otherwise cut
  // that band short. It must follow set_level, which changes what the back network does in
  // silence.
  const std::vector<double> silence = silent_run(b, std::max(samples, band_samples(solver::BAND_CENTRES[0])));
  PELM_TRY(b.set_bands({}, true));
  const ImpulseResponse flat = response_of(b, silence);

  std::printf("whole board in the time domain at %s Hz (impulse of %s full scale, window %s s or 100 periods)\n",
              fx(board.rate, 0).c_str(), fx(kAmplitude, 2).c_str(), fx(window, 2).c_str());
  std::printf("band  centre Hz    peak Hz   err %%   boost dB    cut dB\n");
  double worst_f = 0.0, worst_g = 0.0, model_ms = 0.0;
  for (std::size_t k = 0; k < solver::kBandCount; ++k) {
    const double f0 = solver::BAND_CENTRES[k];
    BandGains g{};
    g[k] = 12.0;
    const auto t0 = std::chrono::steady_clock::now();
    PELM_TRY(b.set_bands(g, true));
    model_ms += millis(std::chrono::steady_clock::now() - t0);
    const ImpulseResponse up = response_of(b, silence, band_samples(f0));
    g[k] = -12.0;
    PELM_TRY(b.set_bands(g, true));
    const ImpulseResponse down = response_of(b, silence, band_samples(f0));
    // Peak of the boost over the flat board: a ±8 % scan, then a parabola through the best
    // three points.
    const std::vector<double> freqs = log_grid(f0 / 1.08, f0 * 1.08, 33);
    std::vector<double> rel;
    for (double f : freqs) rel.push_back(up.db(f) - flat.db(f));
    const auto i = static_cast<std::size_t>(std::max_element(rel.begin(), rel.end()) - rel.begin());
    double peak = freqs[i];
    // A maximum at either end of the scan has only one neighbour, so the grid point itself is kept
    // as the peak.
    if (i > 0 && i + 1 < rel.size()) {
      // s is the vertex offset in grid steps, within ±0.5. Values 11.8, 12.0, 11.9 give 0.5 * -0.1
      // / -0.3 = 0.17 of a step upwards. max_element picks the first maximum, so the left
      // neighbour is strictly lower and the divisor is not zero.
      const double s = 0.5 * (rel[i - 1] - rel[i + 1]) / (rel[i - 1] - 2 * rel[i] + rel[i + 1]);
      // Grid steps are equal ratios, so a fraction of a step becomes a power of the ratio.
      peak = freqs[i] * std::pow(freqs[i + 1] / freqs[i], s);
    }
    const double boost = up.db(f0) - flat.db(f0), cut = down.db(f0) - flat.db(f0);
    worst_f = std::max(worst_f, std::fabs(peak / f0 - 1.0) * 100.0);
    // Boost and cut share one worst figure: a cut of -11.8 dB counts as an error of 0.2 dB.
    worst_g = std::max({worst_g, std::fabs(boost - 12.0), std::fabs(cut + 12.0)});
    std::printf("%4zu  %9s  %9s  %6s  %8s  %8s\n", k, fx(f0, 1).c_str(), fx(peak, 1).c_str(),
                fx(100.0 * (peak / f0 - 1.0), 2, true).c_str(), fx(boost, 2, true).c_str(), fx(cut, 2, true).c_str());
  }
  std::printf("worst centre error %s %%, worst boost/cut error %s dB (targets 3 %%, 0.5 dB)\n", fx(worst_f, 2).c_str(),
              fx(worst_g, 2).c_str());

  // Flatness: faders centred against EQ off (which bypasses the band network).
  PELM_TRY(b.set_bands({}, false));
  const ImpulseResponse off = response_of(b, silence, samples);
  // The start values lie far outside the expected range, so the first grid point replaces them.
  double lo = 1e9, hi = -1e9, board_lo = 1e9, board_hi = -1e9;
  for (double f : log_grid(20.0, 20000.0, 61)) {
    const double d = flat.db(f) - off.db(f);
    lo = std::min(lo, d), hi = std::max(hi, d);
    board_lo = std::min(board_lo, flat.db(f)), board_hi = std::max(board_hi, flat.db(f));
  }
  std::printf("faders centred against EQ off, 20 Hz..20 kHz: %s..%s dB (target ±0.05)\n", fx(lo, 4, true).c_str(),
              fx(hi, 4, true).c_str());
  std::printf("default LEVEL 0.5514, faders centred, whole board 20 Hz..20 kHz: %s..%s dB\n",
              fx(board_lo, 4, true).c_str(), fx(board_hi, 4, true).c_str());

  // LEVEL law at 1 kHz, each level by an in-place rebuild of the back network.
  PELM_TRY(b.set_bands({}, true));
  std::printf("LEVEL   law dB   board dB    error\n");
  double worst_l = 0.0, level_ms = 0.0;
  for (int i = 0; i <= 20; ++i) {
    // Steps of 1/20 fall on the points of the law's table, apart from rounding, so its
    // interpolation is hardly exercised here.
    const double p = i / 20.0;
    const auto t0 = std::chrono::steady_clock::now();
    PELM_TRY(b.set_level(p));
    level_ms += millis(std::chrono::steady_clock::now() - t0);
    // The silent run is repeated for each level because the rebuilt back network may still be
    // settling, and that drift has to be subtracted.
    const double got = response_of(b, silent_run(b, samples)).db(1000.0);
    const double law = level_law_db(p);
    worst_l = std::max(worst_l, std::fabs(got - law));
    std::printf("%5s  %7s  %8s  %7s\n", fx(p, 2).c_str(), fx(law, 2, true).c_str(), fx(got, 3, true).c_str(),
                fx(got - law, 3, true).c_str());
  }
  std::printf("worst level law error %s dB (target 0.1)\n", fx(worst_l, 3).c_str());
  // The divisors repeat the 21 LEVEL steps and the 29 bands and must change with them. Only the
  // boost call of each band is timed.
  std::printf("mean times: LEVEL rebuild %s ms, corrector rebuild + linearisation + modal filter %s ms\n",
              fx(level_ms / 21.0, 3).c_str(), fx(model_ms / 29.0, 2).c_str());
  return {};
}

}  // namespace boardrun
