/*
 * Holds constant tables for ten bands and their 27 capacitors. Capacitor values and band numbers
 * are parallel arrays joined by position: entry 5 is 6.8e-08 with band 2, whose centre is 125 Hz.
 */
#include "solver/src/m12/m12_band_data.h"

namespace solver {

// Band numbers are indices into this array, so inserting or reordering a centre means renumbering
// M12_BAND_CAP_BANDS.
const std::array<double, kM12BandCount> M12_BAND_CENTRES = {31.5,   63.0,   125.0,  250.0,  500.0,
                                                            1000.0, 2000.0, 4000.0, 8000.0, 16000.0};

// clang-format off
const std::array<double, kM12BandCapCount> M12_BAND_CAPS = {
    3.3e-07, 3.3e-07,             // 31.5 Hz
    1.5e-07, 1.5e-08, 1.5e-07,    // 63 Hz
    6.8e-08, 1.5e-08, 6.8e-08,    // 125 Hz
    3.3e-08, 1e-08,   4.7e-08,    // 250 Hz
    1e-08,   1e-08,   2.2e-08,    // 500 Hz
    1e-08,   1e-08,               // 1 kHz
    4.7e-09, 4.7e-10, 4.7e-09,    // 2 kHz
    2.2e-09, 3.3e-10, 2.2e-09,    // 4 kHz
    1e-09,   2.2e-10, 1e-09,      // 8 kHz
    6.8e-10, 6.8e-10,             // 16 kHz
};
// clang-format on

const std::array<std::uint8_t, kM12BandCapCount> M12_BAND_CAP_BANDS = {0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4,
                                                                       5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9};

}  // namespace solver
