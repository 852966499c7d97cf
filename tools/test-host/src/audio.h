// Test signals, WAV files and level figures for the test host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/src/result.h"

namespace testhost {

struct Audio {
  double sample_rate = 48000.0;
  std::vector<std::vector<float>> channels;
};

// A sine of `freq` Hz and `amplitude`, on every channel, with channel k delayed by k * 90 degrees.
Audio sine_signal(double rate, std::size_t channels, double seconds, double freq, double amplitude);

// Reads 16/24/32-bit integer or 32-bit float PCM; writes 32-bit float.
base::Result<Audio> read_wav(const std::string& path);
base::Status write_wav(const std::string& path, const Audio& audio);

struct Levels {
  double peak = 0.0;
  double rms = 0.0;
};
Levels measure(const std::vector<std::vector<float>>& channels);

// Amplitude of the sine of `freq` Hz in x[from, from + count), fitted by least squares as
// a sin + b cos + c: exact for a settled sine plus DC, whatever the window's length.
double sine_amplitude(const std::vector<float>& x, std::size_t from, std::size_t count, double rate, double freq);

}  // namespace testhost
