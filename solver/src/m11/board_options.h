// Model options of the 29-band board and the setters of its controls.
//
// m11_options fills a ModelOptions record for the board: fixed model constants, the trimmer
// positions of every band, default fader, level and EQ-switch positions, and the op-amps
// built without output limits. The setters map a control position onto the wiper travel of
// its potentiometer (the wiper stops 35 Ω short of each end of the track) and replace the
// record's entry; prewarp_band_caps scales the band capacitors for trapezoidal integration
// at a sample rate. Component refs come from the stored board data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "solver/src/lib/model_options.h"

namespace solver {

// A new record on every call.
ModelOptions m11_options();

// Fader position of a band gain in dB: clamp((g + 12) / 24, 0, 1); −12 dB → 0, 0 dB → 0.5,
// +12 dB → 1.
double band_fader_position(double gain_db);

// Band fader k (0..28) at x (0 = fully down, −12 dB; 1 = fully up, +12 dB), clamped to 0..1:
// 10 kΩ track, position clamp(x)·0.993 + 0.0035. A band number of 29 or more is fatal.
void set_band_slider(ModelOptions& options, std::size_t band, double x);

// Level potentiometer at x, clamped to 0..1: 47 kΩ track, clamp(x)·0.99851… + 0.00074….
void set_level_pot(ModelOptions& options, double x);
// The wiper position set_level_pot writes for x, and the ref of the level potentiometer.
double level_pot_position(double x);
const std::string& m11_level_pot();

// EQ in/out switch position, written unchanged (1 = EQ in, 0 = bypass).
void set_eq_switch(ModelOptions& options, std::uint8_t position);

// The 72 band capacitors scaled for a network running at fs Hz: each by w / tan(w) with
// w = π·f / fs of its band centre f, or kept nominal when w is not in (0, 1.5) (also NaN).
void prewarp_band_caps(ModelOptions& options, double fs);

// The prewarping factor of one band centre at fs (the rule above).
double prewarp_factor(double centre, double fs);

}  // namespace solver
