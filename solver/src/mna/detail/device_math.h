// Scalar helpers of the device equations, shared by stamping and limiting.
#pragma once

#include <cmath>

namespace solver::detail {

inline constexpr double kVt = 0.02585;                // thermal voltage, V
inline constexpr double kMosScale = 0.064625;         // 2.5 Vt, Pmos softplus scale
inline constexpr double kGmin = 1e-9;                 // conductance floor, S
inline constexpr double kExpcKnee = 40.0;             // exponential continues linearly above this
inline constexpr double kExp40 = 2.3538526683702e17;  // e^40
inline constexpr double kSoftplusLinear = 30.0;       // softplus takes its asymptote above z/s = 30
inline constexpr double kJfetMinScale = 0.001;        // V

// e^u up to u = 40, continued by its tangent above, so junction currents stay finite on wild
// Newton iterates. Returns the value; *d receives the derivative.
inline double expc(double u, double* d) {
  if (u <= kExpcKnee) {
    const double e = std::exp(u);
    *d = e;
    return e;
  }
  *d = kExp40;
  return kExp40 * (u + 1.0 - kExpcKnee);
}

// sp(z) = s ln(1 + e^(z/s)) and sigma(z) = e^(z/s) / (1 + e^(z/s)) = sp'(z); the
// asymptote z, 1 above z/s = 30.
inline double softplus(double z, double s, double* sigma) {
  const double r = z / s;
  if (r > kSoftplusLinear) {
    *sigma = 1.0;
    return z;
  }
  const double e = std::exp(r);
  *sigma = e / (1.0 + e);
  return s * std::log1p(e);
}

// tanh, exactly +-1 from |z| >= 20 and z itself below 3.7e-9.
inline double tanh_c(double z) {
  const double a = std::fabs(z);
  if (a >= 20.0) return std::copysign(1.0, z);
  if (a < 3.7e-9) return z;
  return std::tanh(z);
}

// +1 or -1 with the sign bit of v (so +0 gives +1); NaN stays NaN.
inline double signum(double v) { return std::isnan(v) ? v : std::copysign(1.0, v); }

}  // namespace solver::detail
