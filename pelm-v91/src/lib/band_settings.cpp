#include "pelm-v91/src/lib/band_settings.h"

#include <algorithm>

namespace pelm {

bool operator==(const BandSettings& a, const BandSettings& b) {
  if (a.eq_on != b.eq_on) return false;
  for (std::size_t i = 0; i < kBandCount; ++i) {
    if (!(a.gains[i] == b.gains[i])) return false;
  }
  return true;
}

bool operator==(const ModelRequest& a, const ModelRequest& b) {
  return a.sample_rate == b.sample_rate && a.settings == b.settings;
}

double fader_position(float gain_db) {
  return std::clamp((static_cast<double>(gain_db) + 12.0) / 24.0, 0.0, 1.0);
}

}  // namespace pelm
