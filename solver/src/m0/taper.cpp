#include "solver/src/m0/taper.h"

#include <algorithm>
#include <cmath>

#include "base/src/fatal.h"

namespace solver {

namespace {

// The pair (x, y) of entry k of a table stored (y, x) or (x, y).
template <bool kYx>
std::pair<double, double> point(std::span<const std::pair<double, double>> t, std::size_t k) {
  if constexpr (kYx) return {t[k].second, t[k].first};
  return t[k];
}

template <bool kYx>
double interp(std::span<const std::pair<double, double>> t, double x) {
  if (t.size() < 2) base::fatal("interp_table: fewer than two pairs");
  const std::size_t last = t.size() - 1;
  const bool ascending = point<kYx>(t, last).first > point<kYx>(t, 0).first;
  std::size_t k = 1;
  while (k < last) {
    const double xk = point<kYx>(t, k).first;
    if (ascending ? x <= xk : x >= xk) break;
    ++k;
  }
  const auto [x0, y0] = point<kYx>(t, k - 1);
  const auto [x1, y1] = point<kYx>(t, k);
  return lerp_segment(x0, y0, x1, y1, x);
}

}  // namespace

double audio_taper(double x) {
  // 10^((x − 1)·2.5) spans 50 dB over the travel; the offset 10^−2.5 and the scale
  // 1 − 10^−2.5 put its ends on 0 and 1.
  const double v = (std::pow(10.0, (std::clamp(x, 0.0, 1.0) - 1.0) * 2.5) - 0.0031622776601683794) / 0.9968377223398316;
  return std::clamp(v, 0.0, 1.0);
}

std::optional<WiperFraction> pot_wiper_fraction(double x, double track_ohms) {
  if (!(std::isfinite(track_ohms) && track_ohms > 70.0)) return std::nullopt;
  const double ends = 70.0 / track_ohms;
  return WiperFraction{(1.0 - ends) * std::clamp(x, 0.0, 1.0) + 35.0 / track_ohms, ends};
}

double lerp_segment(double x0, double y0, double x1, double y1, double x) {
  if (x1 == x0) return y0;
  return y0 + (x - x0) * (y1 - y0) / (x1 - x0);
}

double interp_table(std::span<const std::pair<double, double>> pairs, double x) { return interp<true>(pairs, x); }

double interp_table_xy(std::span<const std::pair<double, double>> pairs, double x) { return interp<false>(pairs, x); }

}  // namespace solver
