// Band data of the ten-band twin board: octave centres and the 27 band capacitors (nominal
// values and the band each belongs to). The capacitor index is also the position in the stored
// band-capacitor ref list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace solver {

inline constexpr std::size_t kM12BandCount = 10;
inline constexpr std::size_t kM12BandCapCount = 27;

extern const std::array<double, kM12BandCount> M12_BAND_CENTRES;
extern const std::array<double, kM12BandCapCount> M12_BAND_CAPS;  // farads
extern const std::array<std::uint8_t, kM12BandCapCount> M12_BAND_CAP_BANDS;

}  // namespace solver
