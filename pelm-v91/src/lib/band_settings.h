// One board's corrector settings and the key under which a corrector model is requested.
//
// Equality: the eq_on flags are equal and every gain compares equal as a floating-point
// number (0.0 equals −0.0; a NaN gain equals nothing); a request also compares its rate so.
#pragma once

#include <array>
#include <cstddef>

#include "solver/src/m11/band_data.h"

namespace pelm {

using solver::kBandCount;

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

}  // namespace pelm
