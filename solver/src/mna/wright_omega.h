// The Wright omega function w(u), the solution of w + ln w = u, and the process-wide table
// (OMEGA_TABLE) that can replace it during stamping; beside them a tanh soft limiter and the
// constants of a closed-form diode with series resistance.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <utility>

namespace solver {

// w > 0 (never below 1e-300). Below u = -25 it answers e^u, whose relative error against
// the true value is about e^u (under 1.4e-11).
double wright_omega(double u);

// Pairs (w(u), w(u) / (1 + w(u)) / 32) for u = -24 + i/32, i = 0 .. 3073: the value and its
// derivative scaled to one table step.
struct OmegaTable {
  static constexpr std::size_t kLen = 3074;
  static constexpr double kU0 = -24.0;
  static constexpr double kStepsPerUnit = 32.0;

  std::array<std::array<double, 2>, kLen> pairs;

  // Cubic Hermite interpolation between pairs floor(h) and floor(h) + 1, h = (24 + u) * 32,
  // while 0 <= h < kLen - 2; wright_omega(u) outside that range.
  double eval(double u) const;
};

// Builds a fresh table (3074 evaluations of wright_omega).
OmegaTable init_omega_table();

// OMEGA_TABLE: built once per process at first use (thread-safe), read-only afterwards.
const OmegaTable& omega_table();

// Soft limiter y = L tanh(g x / L) of small-signal gain g and limit L, with dy/dx =
// g (1 - tanh^2(g x / L)); L <= 0 switches it off: (g x, g). Answers (y, dy/dx).
std::pair<double, double> tanh_limit(double g, double limit, double x);

// Diode with series resistance of the closed-form fast path: saturation current (A),
// emission coefficient times thermal voltage (V) and series resistance (ohm).
struct Dio {
  double is;
  double nvt;
  double rs;

  // "Dio { is: 1e-14, nvt: 0.02585, rs: 10 }": is in exponent form, the others positional,
  // each with the fewest digits that read back to the same value.
  std::string fmt() const;
};

}  // namespace solver
