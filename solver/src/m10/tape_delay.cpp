#include "solver/src/m10/tape_delay.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "base/src/numfmt.h"

namespace solver {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2.0 * kPi;

// The heads at 77.9, 159.0, 246.9 and 335.5 ms at speed 1, in seconds.
constexpr std::array<double, 4> kHeadSeconds = {0.07793103448275863, 0.15896551724137933, 0.24689655172413794,
                                                0.3355172413793104};
// The slowest tape (speed 0.5) stretches the last head's delay by 1 / 0.485 at most.
constexpr double kLongestStretch = 0.485;

// Wow and flutter: two slow and two fast phases, their rates (Hz), the depth of each rate's
// random wander, and their weights in the modulation.
constexpr std::array<double, 4> kLfoRate = {0.8, 2.3, 9.2, 23.0};
constexpr std::array<double, 4> kLfoDepth = {0.25, 0.2, 0.05, 0.03};
constexpr std::array<double, 4> kLfoWeight = {0.55, 0.25, 0.13, 0.07};

// 64-bit xorshift (13, 7, 17); a state of zero would stay zero.
std::uint64_t xorshift(std::uint64_t& x) {
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  return x;
}

// The top 53 bits of a generator value as a uniform value in [−1, 1).
double signed_uniform(std::uint64_t x) { return static_cast<double>(x >> 11) * 0x1p-52 - 1.0; }

// Σ sin θ·tanh(1.089·sin θ) over 2048 points of a period: the fundamental of a tanh stage
// driven at 1.089 is 2T/2048.
double tanh_stage_sum() {
  static const double t = [] {
    double sum = 0.0;
    for (int j = 0; j < 2048; ++j) {
      const double s = std::sin(kTwoPi * (j + 0.5) / 2048.0);
      sum += s * std::tanh(1.089 * s);
    }
    return sum;
  }();
  return t;
}

std::size_t ring_size(double fs, std::size_t half_width) {
  const auto longest = static_cast<std::size_t>(std::floor(kHeadSeconds[3] * fs / kLongestStretch));
  return std::bit_ceil(longest + 2 * half_width + 64);
}

// A speed that is not finite is taken as 1; the others are clamped to 0.5..2.
double speed_factor(double x) { return std::isfinite(x) ? std::clamp(x, 0.5, 2.0) : 1.0; }
double param_b_value(double x) { return std::isfinite(x) ? std::clamp(x, 0.0, 2.0) : 0.0; }

}  // namespace

base::Result<TapeDelay> TapeDelay::create(double fs, const TapeParams& params) {
  if (!(fs >= kTapeMinRate && fs <= kTapeMaxRate)) {
    return base::err("m10: vzorkovacia frekvencia " + base::fmt_display(fs) + " Hz je mimo 8000 až 768000 Hz");
  }
  TapeDelay t;
  t.fs = fs;
  t.speed = params.speed;
  t.param_b = params.param_b;
  t.noise = params.noise;
  t.seed = params.seed;
  t.half_width = static_cast<std::size_t>(std::ceil(0.001 * fs));
  const std::size_t taps = 2 * t.half_width + 1;
  t.head_kernel.assign(taps, 0.0);
  t.kernel_history.assign(2 * taps, 0.0);
  t.ring_short.assign(std::bit_ceil(t.half_width + 4), 0.0);
  const std::size_t r = ring_size(fs, t.half_width);
  t.ring_flags.assign(r, 0);
  t.ring_pos.assign(r, 0.0);
  t.mask_short = t.ring_short.size() - 1;
  t.mask_ring = r - 1;
  for (std::size_t j = 0; j < 4; ++j) t.head_delay[j] = fs * kHeadSeconds[j];
  t.speed_coef = 1.0 - std::exp(-1.0 / (0.3 * fs));
  t.lfo_interval = static_cast<std::uint32_t>(std::max(std::round(fs / 3000.0), 1.0));
  t.walk_coef = 1.0 - std::exp(-static_cast<double>(t.lfo_interval) / (0.5 * fs));
  t.apply_params();
  return t;
}

void TapeDelay::apply_params() {
  param_b = param_b_value(param_b);
  if (!std::isfinite(noise)) noise = 0.0;
  const double a = speed_factor(speed);
  speed = speed_now = speed_applied = speed_glide = a;
  update_head_response(a);

  process_state = {};
  std::fill(kernel_history.begin(), kernel_history.end(), 0.0);
  kernel_pos = 0;
  std::fill(ring_flags.begin(), ring_flags.end(), 0u);
  const std::size_t r = ring_pos.size();
  ring_fill = r;
  ring_write = 0;

  // Positions of the tape under the write head, counted back from the newest slot.
  const auto h = static_cast<double>(half_width);
  for (std::size_t k = 1; k <= r; ++k) ring_pos[(r - k) & mask_ring] = -(static_cast<double>(k) + h + 0.5) * a;
  for (std::size_t k = 1; k <= ring_short.size(); ++k) ring_short[(r - k) & mask_short] = -static_cast<double>(k) * a;

  for (std::size_t j = 0; j < 4; ++j) {
    const double tap = static_cast<double>(r - 2) - std::ceil((head_delay[j] + h + 0.5) / a);
    head_tap[j] = tap > 0.0 ? static_cast<std::size_t>(tap) : 0;
  }

  std::uint64_t x = (seed * kTapeSeedMultiplier) ^ kTapeSeedMix;
  if (x == 0) x = 1;
  for (int i = 0; i < 8; ++i) xorshift(x);
  noise_rng = x ^ kTapeNoiseMix;
  if (noise_rng == 0) noise_rng = 1;  // a zero state would never move
  for (double& phase : lfo_phase) phase = kPi * (1.0 + signed_uniform(xorshift(x)));
  lfo_rng = x;
  lfo_walk = {};

  lfo_value = lfo_value_prev = next_wow_flutter();
  lfo_counter = 0;
  noise_amp = std::sqrt(fs / 96000.0) * std::max(noise, 0.0) * 8.86e-6;
  noise_state = 0.0;
}

void TapeDelay::update_head_response(double s) {
  // Playback head over a recorded layer between depths d1 and d2 below the surface, with a
  // gap g: the difference of the two edge responses (lengths in samples at tape speed v).
  const double v = 0.29 * s;
  const double d1 = 9e-6 / v * fs;
  const double d2 = 1.9e-5 / v * fs;
  const double g = 3.3e-6 / v * fs;
  const double k_norm = 1.0 / ((d2 - d1) * kTwoPi * g);
  const double u = g / 2.0;
  const auto h = static_cast<double>(half_width);
  for (std::size_t n = 0; n < head_kernel.size(); ++n) {
    const double k = static_cast<double>(n) - h;
    const double lead = (k + u) * (k + u);
    const double trail = (k - u) * (k - u);
    head_kernel[n] = k_norm *
                     (std::log((d2 * d2 + lead) / (lead + d1 * d1)) - std::log((d2 * d2 + trail) / (trail + d1 * d1)));
  }
  // The kernel's magnitude at 1 kHz, centred on tap H.
  const double w = kTwoPi * 1000.0 / fs;
  double re = 0.0;
  double im = 0.0;
  for (std::size_t n = 0; n < head_kernel.size(); ++n) {
    const double phase = w * (static_cast<double>(n) - h);
    re += head_kernel[n] * std::cos(phase);
    im -= head_kernel[n] * std::sin(phase);
  }
  const double m = std::hypot(re, im);
  // 1 kHz through the head, the tanh stage's fundamental, the record level and the
  // interpolator's sinc droop give 0.00248 at the output.
  const double fundamental = 2.0 * tanh_stage_sum() / 2048.0 / 1.089;
  playback_gain = 0.00248 / (m * fundamental * 4e-4 * (std::sin(w / 2.0) / (w / 2.0)));
}

void TapeDelay::set_param_b(double x) { param_b = param_b_value(x); }

void TapeDelay::set_speed(double x) {
  // NaN never differs from the speed in effect, so it leaves the model unchanged.
  const double a = std::clamp(x, 0.5, 2.0);
  if (std::fabs(a - speed_now) > 1e-9) {
    speed_now = speed = a;
    update_head_response(a);
  }
}

double TapeDelay::next_wow_flutter() {
  const double step = kTwoPi * static_cast<double>(lfo_interval) / fs;
  double out = 0.0;
  for (std::size_t i = 0; i < 4; ++i) {
    const double r = signed_uniform(xorshift(lfo_rng));
    lfo_walk[i] += walk_coef * (r - lfo_walk[i]);
    lfo_phase[i] += (1.0 + std::clamp(3.0 * lfo_walk[i], -1.0, 1.0) * kLfoDepth[i]) * kLfoRate[i] * step;
    if (lfo_phase[i] > kTwoPi) lfo_phase[i] -= kTwoPi;
  }
  for (std::size_t i = 0; i < 4; ++i) out += kLfoWeight[i] * std::sin(lfo_phase[i]);
  return out;
}

}  // namespace solver
