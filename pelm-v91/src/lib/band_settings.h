// One board's corrector settings and the key under which a corrector model is requested.
//
// Equality: the eq_on flags are equal and every gain compares equal as a floating-point
// number (0.0 equals −0.0; a NaN gain equals nothing); a request also compares its rate so.
#pragma once

#include <array>
#include <cstddef>

namespace pelm {

inline constexpr std::size_t kBandCount = 29;

struct BandSettings {
  std::array<float, kBandCount> gains{};  // dB, band 1 (31.5 Hz) .. band 29 (20 kHz)
  bool eq_on = true;
};

struct ModelRequest {
  double sample_rate = 0.0;  // the board's internal rate, Hz
  BandSettings settings;
};

bool operator==(const BandSettings& a, const BandSettings& b);
bool operator==(const ModelRequest& a, const ModelRequest& b);

// Fader position of a band gain: clamp((g + 12) / 24, 0, 1); −12 dB → 0, 0 dB → 0.5, +12 dB → 1.
double fader_position(float gain_db);

}  // namespace pelm
