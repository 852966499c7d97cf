/*
 * Compares settings and requests field by field; a field added to either struct must be added here
 * too, or changes to it go unnoticed.
 */
#include "pelm-v91/src/lib/band_settings.h"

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

}  // namespace pelm
