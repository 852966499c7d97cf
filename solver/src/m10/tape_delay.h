// Set-up of a four-head tape delay: construction for a sample rate, parameter handling, the
// impulse response of a magnetic playback head at the current tape speed with the gain that
// normalises it at 1 kHz, and the wow-and-flutter modulation. The per-sample processing that
// reads the rings, taps, kernel and generators is not part of the library; the fields it alone
// gives a meaning are kept zeroed here.
//
// The parameters are clamped, never rejected: at each application speed to 0.5..2 (a speed that
// is not finite is taken as 1), param_b to 0..2 and noise below 0 acts as 0 (either not finite is
// taken as 0).
// Construction refuses a sample rate outside kTapeMinRate..kTapeMaxRate: toward 2 kHz the 1 kHz
// normalisation reaches Nyquist and its gain grows without bound, and the rings grow with fs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/src/result.h"

namespace solver {

inline constexpr double kTapeMinRate = 8000.0;
inline constexpr double kTapeMaxRate = 768000.0;

// Seeding of the generators: g = (seed · kTapeSeedMultiplier) XOR kTapeSeedMix (1 when that is
// 0); the mix is the golden ratio's fractional bits, so seed 0 still starts a lively generator.
// The noise generator starts eight xorshift steps later, XOR kTapeNoiseMix (again 1 for 0).
inline constexpr std::uint64_t kTapeSeedMultiplier = 0xd1b54a32d192ed03ull;
inline constexpr std::uint64_t kTapeSeedMix = 0x9e3779b97f4a7c15ull;
inline constexpr std::uint64_t kTapeNoiseMix = 0xa0761d6478bd642full;

// The four parameters of the model, in the order the constructor takes them.
struct TapeParams {
  double speed = 1.0;    // tape speed factor, 0.5..2
  double param_b = 0.0;  // 0..2, read by the processing
  double noise = 0.0;    // noise amount, ≥ 0
  std::uint64_t seed = 0;
};

struct TapeDelay {
  std::vector<double> head_kernel;        // 2·H + 1 taps of the playback head's response
  std::vector<double> kernel_history;     // 2·(2·H + 1) values
  std::vector<double> ring_short;         // next_power_of_two(H + 4) slots
  std::vector<std::uint32_t> ring_flags;  // R slots
  std::vector<double> ring_pos;           // R slots
  double fs = 0.0;
  double speed = 1.0;
  double param_b = 0.0;
  double noise = 0.0;
  std::uint64_t seed = 0;
  double initial_value = 1925.0982117803756;
  double playback_gain = 0.0;
  std::array<double, 2> process_state{};  // zero after each parameter application
  std::size_t half_width = 0;             // H = ceil(0.001·fs): the kernel spans ±1 ms
  std::size_t kernel_pos = 0;             // zero after each parameter application
  std::size_t mask_short = 0;             // ring_short size − 1
  std::size_t mask_ring = 0;              // R − 1
  std::size_t ring_fill = 0;              // R after each parameter application
  std::size_t ring_write = 0;             // zero after each parameter application
  std::array<double, 4> head_delay{};     // samples at speed 1
  std::array<std::size_t, 4> head_tap{};  // ring offsets, one per head
  double speed_now = 1.0;                 // speed in effect
  double speed_applied = 1.0;             // speed at the last parameter application
  double speed_coef = 0.0;                // 1 − e^(−1/(0.3·fs))
  double speed_glide = 1.0;               // speed at the last parameter application
  std::array<double, 4> lfo_phase{};      // radians: two slow, two fast
  std::array<double, 4> lfo_walk{};       // random walk of each phase's rate
  double lfo_value = 0.0;
  double lfo_value_prev = 0.0;
  double walk_coef = 0.0;  // 1 − e^(−U/(0.5·fs))
  std::uint64_t lfo_rng = 0;
  std::uint64_t noise_rng = 0;
  double noise_amp = 0.0;
  std::uint32_t lfo_counter = 0;
  std::uint32_t lfo_interval = 1;  // U: samples between modulation updates
  double noise_state = 0.0;        // zero after each parameter application

  // Allocates the kernel, history and rings for fs, then apply_params. Error "m10:
  // vzorkovacia frekvencia {fs} Hz je mimo 8000 až 768000 Hz" outside that range (also NaN).
  static base::Result<TapeDelay> create(double fs, const TapeParams& params);

  // Clamps the parameters and re-derives every dependent field; resets the history, the rings
  // and the generators.
  void apply_params();
  // head_kernel and playback_gain for tape speed factor s.
  void update_head_response(double s);
  // clamp(x, 0, 2); x not finite is taken as 0.
  void set_param_b(double x);
  // The clamped speed; when it differs from speed_now by more than 1e-9 it takes effect and
  // the head response is recomputed (the head taps are not). NaN never differs: no change.
  void set_speed(double x);
  // Advances the modulation by U samples and returns its new value.
  double next_wow_flutter();
};

}  // namespace solver
