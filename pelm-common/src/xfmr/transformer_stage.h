// One board's output-transformer stage at the host rate. The signal is scaled to volts and by
// the saturation drive, oversampled by 2 below 150 kHz, run through the transformer model,
// scaled back and blended in and out over 256 host samples with a smoothstep. A 64-sample
// ring delays the bypassed signal by the stage's own latency, so the board's latency does not
// depend on the switch.
//
// Per host sample process_sample() neither allocates nor, while bypassed, runs the model.
#pragma once

#include <array>
#include <cstdint>

#include "pelm-common/src/resample/resampler.h"
#include "trafo/src/transformer_model.h"

namespace common {

inline constexpr double kTransformerOversampleBelow = 150000.0;  // host rate, Hz
inline constexpr double kTransformerSourceR = 2000.0;            // ohm
inline constexpr std::uint32_t kTransformerFadeLen = 256;        // host samples

// Drive gain of an `xsat` choice: −12, 0, +6, +12, +18 dB for 0..4, −12 dB for anything else.
double xsat_drive(std::uint32_t index);

struct TransformerStage {
  Resampler resampler;
  trafo::TransformerState state;
  trafo::TransformerState pristine;  // fresh state for restarts
  double volts = 0.0;                // volts per unit of audio
  double drive_target = 1.0;         // set by the caller before each block
  double drive = 1.0;                // smoothed drive in use
  double drive_coef = 0.0;           // one-pole, 20 ms at the host rate
  std::array<float, 64> align_ring{};
  std::uint64_t align_pos = 0;
  std::uint32_t fade = 0;       // 0 dry … 256 fully through the model
  std::uint32_t run_count = 0;  // host samples since the model's last restart, saturating
  std::uint8_t active = 0;      // the model has been restarted and is running
  std::uint8_t init = 1;        // the next sample takes `fade` straight from the switch

  TransformerStage(double host_rate, double volts_per_unit);

  void reset();
  std::uint32_t latency() const { return resampler.latency(); }
  // One host sample; `on` is the transformer switch.
  float process_sample(float x, bool on);

 private:
  void restart();
  float run_model(float x, float delayed);
};

}  // namespace common
