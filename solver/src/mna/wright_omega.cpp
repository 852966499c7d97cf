/*
 * Solves w + ln w = u from a closed-form first guess and two Halley corrections, and tabulates the
 * result for cubic interpolation. The table is filled by wright_omega, and eval falls back to the
 * same function outside it.
 */
#include "solver/src/mna/wright_omega.h"

#include <algorithm>
#include <cmath>

#include "base/src/numfmt.h"

namespace solver {

namespace {

constexpr double kTiny = 1e-300;

// One Halley correction of r(w) = w + ln w - u from max(w, 1e-300):
// w <- w - r / (r' - r r'' / (2 r')), r' = 1 + 1/w, r'' = -1/w^2.
double halley(double w, double u) {
  // Keeps the logarithm and 1/w finite when the guess is zero or negative.
  w = std::max(w, kTiny);
  const double r = w + std::log(w) - u;
  const double d1 = 1.0 + 1.0 / w;
  return w - r / (d1 + r / (w * w * 2.0 * d1));
}

}  // namespace

double wright_omega(double u) {
  if (u < -25.0) return std::exp(u);
  double w;
  if (u > 3.0) {
    const double lu = std::log(u);
    w = u - lu + lu / u;  // asymptotic series
  } else {
    const double l = std::log(1.0 + std::exp(u));
    w = (1.0 - std::log(1.0 + l) / (2.0 + l)) * l;
  }
  w = halley(w, u);
  w = halley(w, u);
  return std::max(w, kTiny);
}

double OmegaTable::eval(double u) const {
  const double h = (u - kU0) * kStepsPerUnit;
  // Written as a negation so that a NaN u also takes the fallback instead of being cast to an
  // index. The upper bound keeps i + 1 inside the table.
  if (!(h >= 0.0 && h < static_cast<double>(kLen - 2))) return wright_omega(u);
  const auto i = static_cast<std::size_t>(h);
  const double t = h - static_cast<double>(i);
  const double t2 = t * t;
  const double t3 = t2 * t;
  const double y0 = pairs[i][0], m0 = pairs[i][1];
  const double y1 = pairs[i + 1][0], m1 = pairs[i + 1][1];
  return (2.0 * t3 - 3.0 * t2 + 1.0) * y0 + (t3 - 2.0 * t2 + t) * m0 + (3.0 * t2 - 2.0 * t3) * y1 + (t3 - t2) * m1;
}

OmegaTable init_omega_table() {
  OmegaTable t;
  for (std::size_t i = 0; i < OmegaTable::kLen; ++i) {
    const double u = OmegaTable::kU0 + static_cast<double>(i) / OmegaTable::kStepsPerUnit;
    const double w = wright_omega(u);
    // Differentiating w + ln w = u gives w / (1 + w). At u = 1, w = 1 and the slope 1/2 is stored
    // as 1/64, so eval can use t directly.
    t.pairs[i] = {w, w / (1.0 + w) * (1.0 / OmegaTable::kStepsPerUnit)};
  }
  return t;
}

const OmegaTable& omega_table() {
  static const OmegaTable table = init_omega_table();
  return table;
}

std::pair<double, double> tanh_limit(double g, double limit, double x) {
  if (limit <= 0.0) return {g * x, g};
  const double t = std::tanh(g * x / limit);
  return {limit * t, g * (1.0 - t * t)};
}

std::string Dio::fmt() const {
  return "Dio { is: " + base::fmt_exp(is) + ", nvt: " + base::fmt_display(nvt) + ", rs: " + base::fmt_display(rs) +
         " }";
}

}  // namespace solver
