// Set-up of the tape delay: sizes and constants per sample rate, the refused rates, parameter
// clamps, the head response and its 1 kHz normalisation, the rings and taps, the generator
// seeding and the wow-and-flutter modulation; and the switched equalizer's seeded record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <string>

#include "solver/src/lib/switched_eq.h"
#include "solver/src/m10/seeded_options.h"
#include "solver/src/m10/tape_delay.h"

namespace solver {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TapeDelay make(double fs, TapeParams p = {}) {
  auto t = TapeDelay::create(fs, p);
  EXPECT_TRUE(t.ok()) << t.error();
  return std::move(t).take();
}

// The head kernel's magnitude at 1 kHz, centred on its middle tap.
double gain_at_1k(const TapeDelay& t) {
  std::complex<double> sum = 0.0;
  const double w = 2.0 * kPi * 1000.0 / t.fs;
  for (std::size_t n = 0; n < t.head_kernel.size(); ++n) {
    sum += t.head_kernel[n] * std::polar(1.0, -w * (static_cast<double>(n) - static_cast<double>(t.half_width)));
  }
  return std::abs(sum);
}

std::uint64_t xorshift_steps(std::uint64_t x, int steps) {
  for (int i = 0; i < steps; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
  }
  return x;
}

// Inverse of the xorshift step: y = x ^ (x << s) is undone by repeating x = y ^ (x << s).
std::uint64_t undo_left(std::uint64_t y, int s) {
  std::uint64_t x = y;
  for (int i = 0; i < 64 / s + 1; ++i) x = y ^ (x << s);
  return x;
}
std::uint64_t undo_right(std::uint64_t y, int s) {
  std::uint64_t x = y;
  for (int i = 0; i < 64 / s + 1; ++i) x = y ^ (x >> s);
  return x;
}
std::uint64_t xorshift_back(std::uint64_t x, int steps) {
  for (int i = 0; i < steps; ++i) x = undo_left(undo_right(undo_left(x, 17), 7), 13);
  return x;
}

// The inverse of an odd number modulo 2^64 (Newton's iteration doubles the correct bits).
std::uint64_t inverse(std::uint64_t m) {
  std::uint64_t inv = m;
  for (int i = 0; i < 6; ++i) inv *= 2 - m * inv;
  return inv;
}

TEST(TapeDelay, SizesAndConstantsAt48k) {
  const TapeDelay t = make(48000.0);
  EXPECT_EQ(t.half_width, 48u);
  EXPECT_EQ(t.head_kernel.size(), 97u);
  EXPECT_EQ(t.kernel_history.size(), 194u);
  EXPECT_EQ(t.lfo_interval, 16u);
  EXPECT_EQ(t.ring_short.size(), 64u);
  EXPECT_EQ(t.mask_short, 63u);
  // floor(0.3355172413793104 · 48000 / 0.485) = 33205, plus 96 and 64, to a power of two.
  EXPECT_EQ(t.ring_flags.size(), 65536u);
  EXPECT_EQ(t.ring_pos.size(), 65536u);
  EXPECT_EQ(t.mask_ring, 65535u);
  EXPECT_EQ(t.ring_fill, 65536u);
  EXPECT_EQ(t.initial_value, 1925.0982117803756);
  EXPECT_EQ(t.head_delay[0], 48000.0 * 0.07793103448275863);
  EXPECT_EQ(t.head_delay[3], 48000.0 * 0.3355172413793104);
  EXPECT_EQ(t.speed_coef, 1.0 - std::exp(-1.0 / (0.3 * 48000.0)));
  EXPECT_EQ(t.walk_coef, 1.0 - std::exp(-16.0 / (0.5 * 48000.0)));
  EXPECT_EQ(t.speed_now, 1.0);
  EXPECT_EQ(t.lfo_counter, 0u);
  EXPECT_EQ(t.lfo_value, t.lfo_value_prev);
  // The heads at speed 1: (R − 2) − ceil(delay + H + 0.5).
  EXPECT_EQ(t.head_tap[0], 65534u - 3790u);
  EXPECT_EQ(t.head_tap[3], 65534u - 16154u);
}

TEST(TapeDelay, SizesAcrossTheAcceptedRates) {
  const struct {
    double fs;
    std::size_t h, ring;
    std::uint32_t interval;
  } cases[] = {
      {8000.0, 8, 8192, 3},        {44100.0, 45, 32768, 15},      {96000.0, 96, 131072, 32},
      {192000.0, 192, 262144, 64}, {768000.0, 768, 1048576, 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fs);
    const TapeDelay t = make(c.fs, {.speed = 0.5});
    EXPECT_EQ(t.half_width, c.h);
    EXPECT_EQ(t.ring_pos.size(), c.ring);
    EXPECT_EQ(t.lfo_interval, c.interval);
    EXPECT_TRUE(std::isfinite(t.playback_gain));
    EXPECT_GT(t.playback_gain, 0.0);
    // At the slowest speed the farthest head still lies inside the ring.
    EXPECT_GT(t.head_tap[3], 0u);
  }
}

TEST(TapeDelay, RatesOutsideTheRangeAreRefused) {
  for (const double fs : {0.0, 2000.0, 7999.0, 768001.0, -48000.0, kNan, kInf}) {
    SCOPED_TRACE(fs);
    const auto t = TapeDelay::create(fs, {});
    ASSERT_FALSE(t.ok());
    EXPECT_NE(t.error().find("je mimo 8000 až 768000 Hz"), std::string::npos) << t.error();
  }
  EXPECT_EQ(TapeDelay::create(2000.0, {}).error(), "m10: vzorkovacia frekvencia 2000 Hz je mimo 8000 až 768000 Hz");
}

TEST(TapeDelay, ParametersAreClamped) {
  struct Case {
    const char* name;
    TapeParams p;
    double speed, param_b, noise_amp;
  };
  const double amp = std::sqrt(0.5) * 8.86e-6;  // per unit of noise at 48 kHz
  const Case cases[] = {
      {"in range", {.speed = 1.5, .param_b = 1.5, .noise = 2.0}, 1.5, 1.5, 2.0 * amp},
      {"below", {.speed = 0.3, .param_b = -1.0, .noise = -1.0}, 0.5, 0.0, 0.0},
      {"above", {.speed = 3.0, .param_b = 5.0}, 2.0, 2.0, 0.0},
      {"not a number", {.speed = kNan, .param_b = kNan, .noise = kNan}, 1.0, 0.0, 0.0},
      {"infinite", {.speed = kInf, .param_b = kInf, .noise = kInf}, 1.0, 0.0, 0.0},
      {"minus infinity", {.speed = -kInf, .param_b = -kInf, .noise = -kInf}, 1.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TapeDelay t = make(48000.0, c.p);
    EXPECT_EQ(t.speed, c.speed);
    EXPECT_EQ(t.speed_now, c.speed);
    EXPECT_EQ(t.speed_applied, c.speed);
    EXPECT_EQ(t.speed_glide, c.speed);
    EXPECT_EQ(t.param_b, c.param_b);
    EXPECT_DOUBLE_EQ(t.noise_amp, c.noise_amp);
    EXPECT_TRUE(std::all_of(t.head_kernel.begin(), t.head_kernel.end(), [](double v) { return std::isfinite(v); }));
    EXPECT_TRUE(std::isfinite(t.playback_gain));
  }
  TapeDelay t = make(48000.0);
  for (const auto& [x, want] : {std::pair{7.0, 2.0}, {-1.0, 0.0}, {0.25, 0.25}, {kNan, 0.0}}) {
    t.set_param_b(x);
    EXPECT_EQ(t.param_b, want) << x;
  }
}

TEST(TapeDelay, HeadResponseIsNormalisedAt1kHzForEverySpeed) {
  TapeDelay t = make(48000.0);
  const std::vector<double> kernel_at_1 = t.head_kernel;
  const auto taps = t.head_tap;
  const double at_1 = gain_at_1k(t) * t.playback_gain;
  for (const double s : {0.5, 2.0, 1.0}) {
    SCOPED_TRACE(s);
    t.set_speed(s);
    EXPECT_EQ(t.speed_now, s);
    EXPECT_NEAR(gain_at_1k(t) * t.playback_gain, at_1, at_1 * 1e-12);
    if (s != 1.0) {
      EXPECT_NE(t.head_kernel, kernel_at_1);
    }
    EXPECT_EQ(t.head_tap, taps);  // the taps follow only a parameter application
  }
  // The kernel of a speed equals that of a model built at it.
  t.set_speed(3.0);
  EXPECT_EQ(t.speed_now, 2.0);
  EXPECT_EQ(t.head_kernel, make(48000.0, {.speed = 2.0}).head_kernel);
  // A change within 1e-9, or a speed that is not a number, leaves the response.
  const double gain = t.playback_gain;
  t.update_head_response(1.0);
  t.set_speed(2.0 - 1e-10);
  t.set_speed(kNan);
  EXPECT_EQ(t.speed_now, 2.0);
  EXPECT_NE(t.playback_gain, gain);  // still the response of speed 1
}

TEST(TapeDelay, RingsCountTapePositionsBack) {
  const TapeDelay t = make(48000.0, {.speed = 0.5});
  const std::size_t r = t.ring_pos.size();
  EXPECT_EQ(t.ring_pos[r - 1], -(1.0 + 48.0 + 0.5) * 0.5);
  EXPECT_EQ(t.ring_pos[0], -(static_cast<double>(r) + 48.0 + 0.5) * 0.5);
  EXPECT_EQ(t.ring_short[(r - 1) & 63], -0.5);
  EXPECT_EQ(t.ring_short[(r - 64) & 63], -32.0);
  // At half speed each head lies twice as far back.
  EXPECT_EQ(t.head_tap[0], 65534u - static_cast<std::size_t>(std::ceil((t.head_delay[0] + 48.5) / 0.5)));
}

TEST(TapeDelay, ApplyParamsResetsStateAndGenerators) {
  const TapeDelay fresh = make(48000.0, {.speed = 0.8, .noise = 1.0, .seed = 42});
  TapeDelay t = fresh;
  t.ring_flags[5] = 7;
  t.kernel_history[3] = 1.0;
  t.process_state = {1.0, 2.0};
  t.kernel_pos = t.ring_write = 9;
  t.ring_fill = 3;
  t.noise_state = 4.0;
  t.lfo_counter = 11;
  for (int i = 0; i < 5; ++i) t.next_wow_flutter();
  t.set_speed(2.0);
  t.speed = 0.8;
  t.apply_params();
  EXPECT_EQ(t.ring_flags, fresh.ring_flags);
  EXPECT_EQ(t.kernel_history, fresh.kernel_history);
  EXPECT_EQ(t.process_state, fresh.process_state);
  EXPECT_EQ(t.kernel_pos, 0u);
  EXPECT_EQ(t.ring_write, 0u);
  EXPECT_EQ(t.ring_fill, t.ring_pos.size());
  EXPECT_EQ(t.noise_state, 0.0);
  EXPECT_EQ(t.lfo_counter, 0u);
  EXPECT_EQ(t.head_kernel, fresh.head_kernel);
  EXPECT_EQ(t.lfo_phase, fresh.lfo_phase);
  EXPECT_EQ(t.lfo_walk, fresh.lfo_walk);
  EXPECT_EQ(t.lfo_rng, fresh.lfo_rng);
  EXPECT_EQ(t.noise_rng, fresh.noise_rng);
  EXPECT_EQ(t.lfo_value, fresh.lfo_value);
}

TEST(TapeDelay, GeneratorsNeverStartAtZero) {
  const std::uint64_t inv = inverse(kTapeSeedMultiplier);
  ASSERT_EQ(inv * kTapeSeedMultiplier, 1u);
  // The seed whose mix is zero starts the generators from 1.
  const TapeDelay zero_mix = make(48000.0, {.seed = kTapeSeedMix * inv});
  EXPECT_EQ(zero_mix.noise_rng, xorshift_steps(1, 8) ^ kTapeNoiseMix);
  EXPECT_EQ(zero_mix.lfo_rng, xorshift_steps(1, 16));  // 4 phases, then one modulation step
  // The seed whose noise state would be zero starts the noise generator from 1.
  const std::uint64_t g = xorshift_back(kTapeNoiseMix, 8);
  ASSERT_EQ(xorshift_steps(g, 8), kTapeNoiseMix);
  const TapeDelay stuck = make(48000.0, {.seed = (g ^ kTapeSeedMix) * inv});
  EXPECT_EQ(stuck.noise_rng, 1u);
  EXPECT_EQ(stuck.lfo_rng, xorshift_steps(g, 16));
  // Any other seed: the noise state eight steps on.
  const TapeDelay seven = make(48000.0, {.seed = 7});
  EXPECT_EQ(seven.noise_rng, xorshift_steps((7 * kTapeSeedMultiplier) ^ kTapeSeedMix, 8) ^ kTapeNoiseMix);
}

TEST(TapeDelay, WowAndFlutterStaysWithinItsWeights) {
  TapeDelay a = make(48000.0, {.seed = 3});
  TapeDelay b = a;
  const TapeDelay other = make(48000.0, {.seed = 4});
  EXPECT_NE(a.lfo_phase, other.lfo_phase);
  for (const double p : a.lfo_phase) {
    EXPECT_GE(p, 0.0);
    EXPECT_LT(p, 2.0 * kPi);
  }
  double lo = 1.0, hi = -1.0;
  // Two seconds of modulation, one value per 16 samples.
  for (int i = 0; i < 6000; ++i) {
    const double v = a.next_wow_flutter();
    ASSERT_EQ(v, b.next_wow_flutter());  // reproducible
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    for (const double p : a.lfo_phase) ASSERT_LE(p, 2.0 * kPi);
    for (const double w : a.lfo_walk) ASSERT_LE(std::fabs(w), 1.0);
  }
  // The weights sum to 1: the slow phases swing it most of that range.
  EXPECT_GE(lo, -1.0);
  EXPECT_LE(hi, 1.0);
  EXPECT_LT(lo, -0.5);
  EXPECT_GT(hi, 0.5);
}

TEST(SeededOptions, SwitchedEqualizerWithASeed) {
  const ModelOptions base = switched_eq_options();
  for (const std::uint64_t s : {0ull, 1ull, 12345ull}) {
    SCOPED_TRACE(s);
    const ModelOptions o = model_options_with_seed(s);
    EXPECT_EQ(o.seed, s);
    EXPECT_EQ(o.tolerances_on, s != 0);
    EXPECT_EQ(o.switches, base.switches);
    EXPECT_EQ(o.unlimited_opamps, base.unlimited_opamps);
    ASSERT_TRUE(o.tolerance_table.has_value());
    EXPECT_EQ(o.tolerance_table->size(), base.tolerance_table->size());
  }
}

}  // namespace
}  // namespace solver
