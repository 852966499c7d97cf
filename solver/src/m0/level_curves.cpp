/*
 * Reads the tabulated curves by piecewise-linear interpolation. level_curve_2d evaluates two
 * neighbouring rows through row_curve and blends them by position; the level and fixed curves go
 * through the table helpers instead.
 */
#include "solver/src/m0/level_curves.h"

#include <algorithm>

#include "solver/src/m0/taper.h"

namespace solver {

namespace {

std::span<const double, kCurveBreakpoints> breakpoints(const CurveRow& row) {
  return std::span<const double, kCurveBreakpoints>(row.data() + 1, kCurveBreakpoints);
}

}  // namespace

double position_for_level(double level) { return std::clamp(interp_table(LEVEL_TABLE, level), 0.02, 0.99); }

double level_for_position(double position) { return interp_table_xy(LEVEL_TABLE, position); }

double row_curve(std::span<const double, kCurveBreakpoints> bp, double x) {
  // The margin keeps x off the equal leading breakpoints.
  if (x >= bp[0] - 1e-6) return CURVE_OUTPUTS[0];
  std::size_t k = 1;
  while (k < kCurveBreakpoints - 1 && !(x >= bp[k])) ++k;
  return lerp_segment(bp[k - 1], CURVE_OUTPUTS[k - 1], bp[k], CURVE_OUTPUTS[k], x);
}

double level_curve_2d(double a, double b) {
  if (b >= 0.0) return 0.0;
  std::size_t c = 1;
  while (c < kCurveRowCount - 1 && !(CURVE_ROWS[c][0] >= a)) ++c;
  const CurveRow& lo = CURVE_ROWS[c - 1];
  const CurveRow& hi = CURVE_ROWS[c];
  const double f0 = row_curve(breakpoints(lo), lo[1] + b);
  const double f1 = row_curve(breakpoints(hi), hi[1] + b);
  const double t = std::clamp((a - lo[0]) / (hi[0] - lo[0]), 0.0, 1.0);
  // The floor is needed because row_curve extrapolates past its last breakpoint, below −9.5.
  return std::max(f0 + t * (f1 - f0), -9.5);
}

double fixed_curve(double x) {
  if (x >= 0.0) return 0.0;
  // The scan passes the equal 17.3 entries, so x = −0.005 reads 17.295, halfway between the points
  // for −1.2 and −1.3, and gives −1.25.
  return interp_table(FIXED_CURVE, x + 17.3);
}

}  // namespace solver
