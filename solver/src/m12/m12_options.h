// Model options of the ten-band twin board and the setters of its controls.
//
// m12_options is m11_options over the twin board's lists: the same inputs, rails, EQ switch
// and op-amp gain, but the base record's op-amp macro constants, ten faders and the level pot
// on 47 kΩ tracks, no trimmers and no further pot. Both pot setters use the 47 kΩ wiper
// mapping; m12_prewarp_band_caps scales the 27 band capacitors with the 29-band board's rule.
// A stored fader list shorter than ten or a band capacitor list shorter than 27 is fatal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "solver/src/lib/model_options.h"

namespace solver {

// A new record on every call.
ModelOptions m12_options();

// Fader `band` at x, clamped to 0..1: clamp(x)·0.99851… + 0.00074… (47 kΩ track). A band
// number beyond the stored fader list is fatal.
void m12_set_band_slider(ModelOptions& options, std::size_t band, double x);

// Level potentiometer at x, clamped to 0..1, on the same 47 kΩ mapping.
void m12_set_level_pot(ModelOptions& options, double x);

// The EQ in/out switch, the 29-band board's ref, written unchanged.
void m12_set_eq_switch(ModelOptions& options, std::uint8_t position);

// The 27 band capacitors scaled for a network at fs Hz by prewarp_factor of their band centre.
void m12_prewarp_band_caps(ModelOptions& options, double fs);

// The low-gain base record with op-amp gain 45000, the 29-band board's rails at ±15 V, the
// twin board's front and back parts left out, its front output as an aux input and its front
// transistors linearised.
ModelOptions low_gain_board_options();

}  // namespace solver
