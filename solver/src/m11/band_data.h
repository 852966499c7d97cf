// Band data of the 29-band board: ISO third-octave centres, the trimmer positions of each
// band, and the 72 band capacitors (nominal values and the band each belongs to). The
// capacitor index is also the position in the stored band-capacitor ref list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace solver {

inline constexpr std::size_t kBandCount = 29;
inline constexpr std::size_t kBandCapCount = 72;

extern const std::array<double, kBandCount> BAND_CENTRES;
// Trim A and trim B positions (0..1) of each band's two trimmers.
extern const std::array<std::array<double, kBandCount>, 2> BAND_TRIMS;
extern const std::array<double, kBandCapCount> BAND_CAPS;  // farads
extern const std::array<std::uint8_t, kBandCapCount> BAND_CAP_BANDS;

}  // namespace solver
