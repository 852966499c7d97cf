#include "pelm-common/src/ticho/silence_gate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace common {
namespace {

// A count from a real: negatives and NaN give 0, values past the range saturate.
std::uint64_t to_count(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// True when every sample is a number with |x| < limit.
bool all_below(std::span<const std::span<float>> channels, float limit) {
  for (const std::span<float> ch : channels) {
    for (const float x : ch) {
      if (!(std::fabs(x) < limit)) return false;
    }
  }
  return true;
}

void zero(std::span<const std::span<float>> channels) {
  for (const std::span<float> ch : channels) std::fill(ch.begin(), ch.end(), 0.0f);
}

}  // namespace

void SilenceGate::process(std::span<const std::span<float>> channels, bool input_silent, double rate) {
  std::size_t n = channels.empty() ? 0 : std::numeric_limits<std::size_t>::max();
  for (const std::span<float> ch : channels) n = std::min(n, ch.size());

  if (!input_silent) {
    silent_samples = 0;
    fade_pos = 0;
    return;
  }
  silent_samples = add_saturating(silent_samples, n);

  if (silent_samples > to_count(std::floor(2.0 * rate))) {
    if (!all_below(channels, kGateQuiet)) {
      fade_pos = 0;
    } else {
      const double len = std::max(0.1 * rate, 1.0);
      if (len > static_cast<double>(fade_pos)) {
        // Smoothstep from full gain at the fade's first sample to zero after len samples.
        for (std::size_t i = 0; i < n; ++i) {
          const double pos = static_cast<double>(fade_pos) + static_cast<double>(i);
          const float m = static_cast<float>(std::clamp(1.0 - pos / len, 0.0, 1.0));
          const float gain = (3.0f - 2.0f * m) * m * m;
          for (const std::span<float> ch : channels) ch[i] *= gain;
        }
      } else {
        zero(channels);
      }
      fade_pos = add_saturating(fade_pos, n);
    }
  }

  if (all_below(channels, kGateFloor)) zero(channels);
}

}  // namespace common
