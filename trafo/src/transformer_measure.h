// Sine-drive measurement of the transformer model: gain of the fundamental and harmonic
// distortion after a settling time, from eight whole periods of the output.
#pragma once

#include <array>

#include "trafo/src/transformer_params.h"

namespace trafo {

struct TransformerMeasurement {
  std::array<double, 12> harmonics{};  // [j] = amplitude of harmonic j, V; [0] unused
  double gain_db = 0.0;                // fundamental against the drive's peak
  double thd_percent = 0.0;            // harmonics 2..11 against the fundamental
};

// level is the drive's RMS voltage; the frequency is moved to rate / P with P a whole
// number of samples per period (at least 1).
TransformerMeasurement measure_transformer(const TransformerParams& params, double source_r, double level,
                                           double frequency, double rate, double settle_s);

}  // namespace trafo
