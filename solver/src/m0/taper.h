// Small curve helpers of other boards' models: an audio taper, the wiper travel of a
// potentiometer with end resistance, and piecewise-linear interpolation of a table.
#pragma once

#include <optional>
#include <span>
#include <utility>

namespace solver {

// A 50 dB audio taper: x clamped to [0, 1], then (10^((x − 1)·2.5) − 10^−2.5) / (1 − 10^−2.5),
// clamped to [0, 1]: 0 at x = 0, 1 at x = 1.
double audio_taper(double x);

struct WiperFraction {
  double fraction = 0.0;  // of the track, between the wiper and end 1
  double ends = 0.0;      // 70 / R: the share of the two 35 Ω end resistances
};

// The wiper of a track of R ohms at position x (clamped to [0, 1]), which stops 35 Ω short of
// each end: (1 − 70/R)·x + 35/R. None unless R is finite and above 70 Ω (below that the
// fraction would leave [0, 1]; R = 0 divides by zero).
std::optional<WiperFraction> pot_wiper_fraction(double x, double track_ohms);

// Piecewise-linear y(x) of a table of at least two pairs whose x run one way (ascending when
// the last x is above the first, else descending): the segment ends at the first k >= 1 with
// x <= x_k (ascending) or x >= x_k (descending), the last segment when there is none; inputs
// beyond either end are extrapolated along the end segment. A segment whose two x are equal
// answers its start. Fewer than two pairs is fatal.
// interp_table reads pairs as (y, x), interp_table_xy as (x, y).
double interp_table(std::span<const std::pair<double, double>> pairs, double x);
double interp_table_xy(std::span<const std::pair<double, double>> pairs, double x);

// The segment rule of both: y0 + (x − x0)·(y1 − y0)/(x1 − x0), y0 when x1 = x0.
double lerp_segment(double x0, double y0, double x1, double y1, double x);

}  // namespace solver
