#include "pelm-common/src/resample/half_band_stage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/src/fatal.h"

namespace common {
namespace {

// Modified Bessel function I0 by its power series sum ((x/2)^i / i!)^2, stopped after the
// first term below sum·1e-18 or after 49 terms.
double bessel_i0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int i = 1; i <= 49; ++i) {
    const double q = (x / 2.0) / static_cast<double>(i);
    term = q * q * term;
    sum += term;
    if (term < sum * 1e-18) break;
  }
  return sum;
}

inline std::uint64_t step_back(std::uint64_t pos, std::size_t len) { return pos == 0 ? len - 1 : pos - 1; }

// Slot of the sample of age k (k < len) after the last write at pos.
inline std::size_t age(std::uint64_t pos, std::size_t k, std::size_t len) {
  std::size_t i = static_cast<std::size_t>(pos) + k;
  return i >= len ? i - len : i;
}

// acc plus taps[j] · (ring[(f + j) mod len] + ring[(g − j) mod len]) for j = 0 … n − 1, added
// in increasing j (f, g < len). Each run stops where an index wraps, so the inner loop reads
// the ring through plain pointers.
float mirrored_sum(float acc, const float* taps, std::size_t n, const float* ring, std::size_t len, std::size_t f,
                   std::size_t g) {
  std::size_t j = 0;
  while (j < n) {
    const std::size_t run = std::min({n - j, len - f, g + 1});
    const float* fwd = ring + f;
    const float* back = ring + g;
    const float* t = taps + j;
    for (std::size_t k = 0; k < run; ++k) acc += t[k] * (fwd[k] + *(back - k));
    j += run;
    f = f + run == len ? 0 : f + run;
    g = run == g + 1 ? len - 1 : g - run;
  }
  return acc;
}

}  // namespace

void HalfBandStage::clear() {
  std::fill(up_ring.begin(), up_ring.end(), 0.0f);
  std::fill(even_ring.begin(), even_ring.end(), 0.0f);
  std::fill(odd_ring.begin(), odd_ring.end(), 0.0f);
}

HalfBandStage design_half_band(std::uint32_t n, double beta) {
  if (n == 0) base::fatal("design_half_band: half-length 0");
  const double i0_beta = bessel_i0(beta);
  const double two_n = 2.0 * static_cast<double>(n);
  // Odd offsets m = −(2n − 1) … −1, 1 … 2n − 1: windowed sinc of the half-band ideal filter,
  // h(m) = 0.5·sin(m·pi/2)/(m·pi/2), Kaiser window w(m) = I0(beta·sqrt(1 − (m/2n)^2)) / I0(beta).
  std::vector<double> c;
  c.reserve(2 * n);
  double sum = 0.0;
  for (std::int64_t m = -(2 * static_cast<std::int64_t>(n) - 1); m <= 2 * static_cast<std::int64_t>(n) - 1; m += 2) {
    const double md = static_cast<double>(m);
    const double arg = md * std::numbers::pi / 2.0;
    const double s = 0.5 * std::sin(arg) / arg;
    const double r = md / two_n;
    const double w = bessel_i0(beta * std::sqrt(std::max(1.0 - r * r, 0.0))) / i0_beta;
    c.push_back(s * w);
    sum += s * w;
  }
  // Odd taps sum to 0.5, so with the centre's 0.5 the gain at DC is 1.
  HalfBandStage st;
  st.n = n;
  st.taps.resize(n);
  for (std::uint32_t j = 0; j < n; ++j) st.taps[j] = static_cast<float>(c[j] * (0.5 / sum));
  st.up_ring.assign(2 * static_cast<std::size_t>(n), 0.0f);
  st.even_ring.assign(static_cast<std::size_t>(n) + 1, 0.0f);
  st.odd_ring.assign(2 * static_cast<std::size_t>(n) + 1, 0.0f);
  return st;
}

std::pair<float, float> half_band_interpolate(HalfBandStage& stage, float x) {
  const std::size_t n = static_cast<std::size_t>(stage.n);
  const std::size_t len = 2 * n;
  float* ring = stage.up_ring.data();
  stage.up_pos = step_back(stage.up_pos, len);
  const std::uint64_t pos = stage.up_pos;
  ring[pos] = x;
  const float y0 = ring[age(pos, n, len)];
  // taps[j] weighs the samples of age j and 2n − 1 − j (offset ±(2n − 1 − 2j) from y1's point).
  const float acc = mirrored_sum(0.0f, stage.taps.data(), n, ring, len, age(pos, 0, len), age(pos, len - 1, len));
  return {y0, 2.0f * acc};
}

float half_band_decimate(HalfBandStage& stage, float a, float b) {
  const std::size_t n = static_cast<std::size_t>(stage.n);
  const std::size_t even_len = n + 1;
  const std::size_t odd_len = 2 * n + 1;
  stage.even_pos = step_back(stage.even_pos, even_len);
  stage.even_ring[stage.even_pos] = a;
  stage.odd_pos = step_back(stage.odd_pos, odd_len);
  const std::uint64_t pos = stage.odd_pos;
  const float* odd = stage.odd_ring.data();
  stage.odd_ring[pos] = b;
  const float centre = 0.5f * stage.even_ring[age(stage.even_pos, n, even_len)];
  // The newest odd sample (age 0) waits for the next pair.
  return mirrored_sum(centre, stage.taps.data(), n, odd, odd_len, age(pos, 1, odd_len), age(pos, 2 * n, odd_len));
}

}  // namespace common
