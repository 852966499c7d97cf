#include "solver/src/mna/device_noise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace solver {

namespace {

double draw(std::uint64_t& s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return (2.0 * static_cast<double>(s >> 11) * 0x1p-53 - 1.0) * std::numbers::sqrt3;
}

// Sum of one-pole sections with corners 2, 20, ... 200000 Hz: each section k gets its own
// draw, pole p_k = a0^(10^k) and gain (1 - p_k) sqrt(u bw / (2 10^k)); together they
// approximate a 1/f density over the decades below bw.
void update_flicker(Noise1f& d, std::uint64_t& state, double bw, double scale) {
  constexpr std::array<double, 6> kDecade = {1.0, 10.0, 100.0, 1000.0, 10000.0, 100000.0};
  const double dt = 0.5 / bw;
  if (!(d.dt == dt)) {
    d.dt = dt;
    d.a0 = std::exp(-4.0 * std::numbers::pi * dt);
  }
  const double u = std::max(d.amp2, 0.0) * 2.0 * std::numbers::ln10 / std::numbers::pi;
  double x = 0.0;
  if (bw > 2.0) {
    double p = d.a0;
    for (std::size_t k = 0; k < kDecade.size() && bw > 2.0 * kDecade[k]; ++k) {
      if (k > 0) {
        const double p2 = p * p;
        const double p8 = (p2 * p2) * (p2 * p2);
        p = p8 * p2;  // tenth power of the previous pole
      }
      const double r = draw(state);
      d.y[k] = r * scale * (1.0 - p) * std::sqrt(u * bw) / std::sqrt(2.0 * kDecade[k]) + p * d.y[k];
      x += d.y[k];
    }
  }
  d.x = x;
  if (scale == 0.0) {
    // Noise off: no current, and the sections restart from rest.
    d.y.fill(0.0);
    d.x = 0.0;
  }
}

}  // namespace

void update_device_noise(std::span<Device> devices, std::uint64_t& state, double bw, double scale) {
  const double sbw = std::sqrt(bw);
  for (Device& dev : devices) {
    if (auto* q = dev.get_if<Bjt>()) {
      if (q->nq > 0.0) {
        const double r1 = draw(state);
        const double r2 = draw(state);
        q->xc = r1 * scale * sbw;
        q->xb = r2 * scale * sbw;
      }
    } else if (auto* j = dev.get_if<Njfet>()) {
      if (j->nb > 0.0) j->xn = draw(state) * scale * sbw;
    } else if (auto* o = dev.get_if<OpAmp2>()) {
      if (o->vn2 > 0.0) o->xn = draw(state) * scale * std::sqrt(o->vn2 * bw);
    } else if (auto* w = dev.get_if<Noise>()) {
      w->x = draw(state) * scale * std::sqrt(w->s2 * bw);
    } else if (auto* f = dev.get_if<Noise1f>()) {
      update_flicker(*f, state, bw, scale);
    }
  }
}

}  // namespace solver
