// The switched equalizer's option record and the applicator of its control settings: stepped
// frequency and gain switches whose contacts appear in the netlist as separate switches, and
// capacitors that follow each section's frequency.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "solver/src/lib/model_options.h"

namespace solver {

struct SwitchedEqSettings {
  std::uint8_t all = 0;                        // state of three on/off switches (copied unchanged)
  std::uint8_t fourth_switch = 0;              // state of a fourth on/off switch (copied unchanged)
  std::uint8_t fifth_switch = 0;               // state of a fifth on/off switch (copied unchanged)
  std::uint8_t low = 1;                        // frequency switch positions: low 1..5,
  std::uint8_t mid = 1;                        // mid 1..6,
  std::uint8_t high = 1;                       // high 1..5
  std::array<std::uint8_t, 3> steps{1, 1, 1};  // three eleven-step switches, 1..11
  std::uint8_t fourth = 1;                     // fourth-section frequency switch, 1..5
};

// Hz by section and position: entries 0–4 high, 5–9 low, 10–15 mid, 16–20 fourth.
inline constexpr std::array<double, 21> SWITCHED_EQ_FREQUENCIES = {2800.0,  4000.0,  5600.0, 8000.0, 11000.0,  // high
                                                                   63.0,    125.0,   250.0,  500.0,  1000.0,   // low
                                                                   700.0,   1000.0,  1400.0, 2000.0, 2800.0,
                                                                   4000.0,                                     // mid
                                                                   44800.0, 12500.0, 8000.0, 6300.0, 4000.0};  // fourth

// The capacitors (stored name, nominal F) that follow each section's frequency; built once.
using CapList = std::vector<std::pair<std::string, double>>;
const CapList& SWITCHED_EQ_LOW_CAPS();
const CapList& SWITCHED_EQ_MID_CAPS();
const CapList& SWITCHED_EQ_HIGH_CAPS();
const CapList& SWITCHED_EQ_FOURTH_CAPS();

// Base options without pots, switches, shorted capacitors and rails (supplies stay on, so no
// rail is compiled); the two inputs; op-amp macros at gain 200000; seed 0; the unlimited
// op-amps; the second tolerance table; switch topology; then the settings
// (1, 0, 1, 3, 3, 3, 6, 6, 6, 1) without a sample rate.
ModelOptions switched_eq_options();

// Positions clamped (0 is position 1, above the range the last); every switch key is written
// (1 for the selected position, 0 for the others): the three plain switches, the fourth and
// the fifth; "{P}A_{i}" and "{P}B_{i}" of the low, mid and high sections; "{Q}_{i}" of the
// eleven-step switches; "{R1}{i}" and "{R2}{i}" of the fourth section. With a sample rate that
// is finite and positive, each section's capacitors are scaled for its frequency f by
// w/tan(w), w = π·f/fs, while w < 1.4 (nominal otherwise); without one no capacitance is
// touched.
void apply_switched_eq_settings(ModelOptions& options, const SwitchedEqSettings& settings, std::optional<double> fs);

}  // namespace solver
