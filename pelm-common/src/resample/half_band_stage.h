// Symmetric half-band FIR stage of half-length n: 4n − 1 coefficients around a centre of 0.5,
// zero at every even offset, mirror pairs at the odd offsets ±1 … ±(2n − 1). The same stage
// interpolates (one sample in, two out) and decimates (two in, one out), each with its own
// history. Designed in f64 with a Kaiser window; stored and run in f32.
//
// Rings: a write first moves the position one slot back (0 wraps to the last slot) and stores
// there, so the sample written k writes ago sits at slot (position + k) mod length.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace common {

struct HalfBandStage {
  std::vector<float> taps;     // n odd-offset coefficients, offset 2n − 1 inward to offset 1
  std::vector<float> up_ring;  // 2n: interpolator input
  std::uint64_t up_pos = 0;
  std::vector<float> even_ring;  // n + 1: first sample of each decimator pair
  std::uint64_t even_pos = 0;
  std::vector<float> odd_ring;  // 2n + 1: second sample of each decimator pair
  std::uint64_t odd_pos = 0;
  std::uint64_t n = 0;

  // Zeroes the three rings; write positions stay.
  void clear();
};

// The stage of half-length n (at least 1) with a Kaiser window of shape beta and fresh rings.
HalfBandStage design_half_band(std::uint32_t n, double beta);

// Two output samples in time order: the input delayed by n, then the half-sample point
// between it and the next one.
std::pair<float, float> half_band_interpolate(HalfBandStage& stage, float x);

// One output sample from the pair (a earlier, b later).
float half_band_decimate(HalfBandStage& stage, float a, float b);

}  // namespace common
