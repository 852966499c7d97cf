/*
 * Drives a fresh transformer state with a sine, discards the settling samples, then correlates
 * eight periods of output with cosines and sines to get harmonic amplitudes. Gain and distortion
 * follow from those. One state runs through both loops, so recording must directly follow
 * settling.
 */
#include "trafo/src/transformer_measure.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "trafo/src/transformer_model.h"

namespace trafo {
namespace {

// A non-negative count from a real: NaN and negatives give 0, huge values saturate.
std::uint64_t to_count(double v) {
  if (!(v > 0.0)) return 0;
  // Casting 2^64 or more would be undefined, so the limit is tested first.
  if (v >= 1.8446744073709552e19) return UINT64_MAX;
  return static_cast<std::uint64_t>(v);
}

}  // namespace

TransformerMeasurement measure_transformer(const TransformerParams& params, double source_r, double level,
                                           double frequency, double rate, double settle_s) {
  // At 96 kHz a request for 15 kHz gives 6.4, rounded to 6 samples, so 16 kHz is driven.
  const std::uint64_t period = std::max<std::uint64_t>(to_count(std::round(rate / frequency)), 1);
  const double f = rate / static_cast<double>(period);
  TransformerState s = transformer_state(params, 1.0 / rate, std::max(source_r, 0.0));

  const double peak = level * std::numbers::sqrt2;
  const auto drive = [&](std::uint64_t k) {
    return peak * std::sin(static_cast<double>(k) * 2.0 * std::numbers::pi * f / rate);
  };
  // Always a whole number of periods, at least one, so recording starts at phase zero: 9600
  // samples at period 96 become 101 periods.
  const std::uint64_t settle = (to_count(std::floor(settle_s * rate)) / period + 1) * period;
  for (std::uint64_t k = 0; k < settle; ++k) transformer_step(s, drive(k));
  std::vector<double> y(8 * period);
  for (std::uint64_t m = 0; m < y.size(); ++m) y[m] = transformer_step(s, drive(settle + m)).v_out;

  TransformerMeasurement out;
  const double n = static_cast<double>(y.size());
  for (std::uint64_t j = 1; j <= 11; ++j) {
    // Harmonics from half the rate upwards would alias, so they stay zero.
    if (static_cast<double>(j) * f >= rate / 2.0) break;
    double c = 0.0;
    double sn = 0.0;
    for (std::uint64_t m = 0; m < y.size(); ++m) {
      const double ph = 2.0 * std::numbers::pi * static_cast<double>(j) * static_cast<double>(m) /
                        static_cast<double>(period);
      c += y[m] * std::cos(ph);
      sn += y[m] * std::sin(ph);
    }
    out.harmonics[j] = 2.0 * std::sqrt(c * c + sn * sn) / n;
  }
  // The floor keeps the logarithm and the ratios below defined when the output is silent.
  const double fund = std::max(out.harmonics[1], 1e-300);
  out.gain_db = 20.0 * std::log10(fund / peak);
  double sum = 0.0;
  for (std::size_t j = 2; j <= 11; ++j) sum += (out.harmonics[j] / fund) * (out.harmonics[j] / fund);
  out.thd_percent = 100.0 * std::sqrt(sum);
  return out;
}

}  // namespace trafo
