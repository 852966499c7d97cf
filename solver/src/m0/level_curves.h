// Level curves of other boards' models: a level table mapping a control position to a level
// and back, a family of 24 curves indexed by position (each row the inputs at which its curve
// reaches the common outputs), and one fixed curve.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <utility>

namespace solver {

inline constexpr std::size_t kCurveRowCount = 24;
inline constexpr std::size_t kCurveBreakpoints = 31;

// (position, level): the first two columns of CURVE_ROWS.
inline constexpr std::array<std::pair<double, double>, kCurveRowCount> LEVEL_TABLE = {{
    {0.02, 19.594}, {0.1, 19.3},    {0.2, 18.871},  {0.3, 18.354},  {0.4, 17.715},   {0.5, 16.906},
    {0.6, 15.841},  {0.65, 15.168}, {0.7, 14.363},  {0.75, 13.377}, {0.8, 12.133},   {0.83, 11.21},
    {0.86, 10.099}, {0.88, 9.218},  {0.9, 8.186},   {0.92, 6.951},  {0.94, 5.429},   {0.95, 4.519},
    {0.96, 3.474},  {0.97, 2.251},  {0.975, 1.553}, {0.98, 0.784},  {0.985, -0.072}, {0.99, -1.035},
}};

// The output of every curve at breakpoint k.
inline constexpr std::array<double, kCurveBreakpoints> CURVE_OUTPUTS = {
    -0.8, -0.9, -1.0, -1.1, -1.2, -1.3, -1.4, -1.5, -1.6, -1.7, -1.8, -1.9, -2.0, -2.1, -2.3, -2.5,
    -2.7, -2.9, -3.1, -3.3, -3.5, -3.7, -3.9, -4.5, -5.0, -5.5, -6.0, -7.0, -8.0, -9.0, -9.5};

// Position, then the 31 breakpoints: breakpoint k is the input at which the row's curve
// reaches CURVE_OUTPUTS[k]. The first is the row's level; at least four lead equal, then they
// descend strictly. Rows ascend in position.
using CurveRow = std::array<double, 1 + kCurveBreakpoints>;
extern const std::array<CurveRow, kCurveRowCount> CURVE_ROWS;

// (output, input), ending at −10 where CURVE_OUTPUTS ends at −9.5.
inline constexpr std::array<std::pair<double, double>, 31> FIXED_CURVE = {{
    {-0.8, 17.3},   {-0.9, 17.3},   {-1.0, 17.3},    {-1.1, 17.3},   {-1.2, 17.3},   {-1.3, 17.29},  {-1.4, 17.18},
    {-1.5, 16.36},  {-1.6, 14.82},  {-1.7, 13.21},   {-1.8, 11.76},  {-1.9, 10.49},  {-2.0, 9.37},   {-2.1, 8.37},
    {-2.3, 6.66},   {-2.5, 5.23},   {-2.7, 4.0},     {-2.9, 2.84},   {-3.1, 1.17},   {-3.3, -0.58},  {-3.5, -2.2},
    {-3.7, -3.67},  {-3.9, -5.03},  {-4.5, -8.57},   {-5.0, -11.05}, {-5.5, -13.23}, {-6.0, -15.17}, {-7.0, -18.52},
    {-8.0, -21.34}, {-9.0, -23.78}, {-10.0, -25.92},
}};

// The position (clamped to [0.02, 0.99]) of a level, and the level of a position (not clamped).
double position_for_level(double level);
double level_for_position(double position);

// One row's curve at input x (breakpoints: the row without its position): −0.8 from the first
// breakpoint less 1e-6 up; below, linear between the breakpoints around x, along the last
// segment below all.
double row_curve(std::span<const double, kCurveBreakpoints> breakpoints, double x);

// The family at position a for an input b below each row's top: 0 for b >= 0; otherwise the
// two rows around a (the first row at or above a and the one before it; row 23 above 0.99)
// read at their first breakpoint + b, interpolated by position (t clamped to [0, 1]), at
// least −9.5.
double level_curve_2d(double a, double b);

// The fixed curve: 0 for x >= 0, else FIXED_CURVE at x + 17.3.
double fixed_curve(double x);

}  // namespace solver
