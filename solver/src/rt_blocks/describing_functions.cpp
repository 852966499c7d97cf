#include "solver/src/rt_blocks/describing_functions.h"

#include <cmath>
#include <cstddef>
#include <numbers>

namespace solver {
namespace {

constexpr std::size_t kPoints = 2048;

double theta(std::size_t k) {
  return (static_cast<double>(k) + 0.5) * 2.0 * std::numbers::pi / static_cast<double>(kPoints);
}

}  // namespace

double tanh_describing_gain(double x) {
  double s = 0.0;
  for (std::size_t k = 0; k < kPoints; ++k) {
    const double st = std::sin(theta(k));
    s += std::tanh(x * st) * st;
  }
  // x = 0 (or a drive so small that every product underflows) leaves 0/0; tanh(u) = u -
  // u³/3 + ... gives the limit 1.
  if (s == 0.0) return 1.0;
  return 2.0 / static_cast<double>(kPoints) * s / x;
}

double tanh_third_harmonic_ratio(double x) {
  double third = 0.0, first = 0.0;
  for (std::size_t k = 0; k < kPoints; ++k) {
    const double t = theta(k);
    const double y = std::tanh(x * std::sin(t));
    third += std::sin(3.0 * t) * y;
    first += std::sin(t) * y;
  }
  // As above, a vanishing fundamental leaves 0/0; the ratio tends to x²/12, so its limit is 0.
  if (first == 0.0) return 0.0;
  return std::fabs(third) / std::fabs(first);
}

}  // namespace solver
