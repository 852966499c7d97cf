// Per-sample noise values of the noisy devices, drawn from one generator per caller.
//
// Generator: xorshift64 (s ^= s << 13, s ^= s >> 7, s ^= s << 17); each draw advances the
// state and yields r = (2 (s >> 11) 2^-53 - 1) sqrt3, uniform in [-sqrt3, sqrt3) with unit
// variance. A state of 0 stays 0 and yields -sqrt3. Draws are made in device order:
//   Bjt with nq > 0      two draws: xc, xb = r scale sqrt(bw)
//   Njfet with nb > 0    xn = r scale sqrt(bw)
//   OpAmp2 with vn2 > 0  xn = r scale sqrt(vn2 bw)
//   Noise                x = r scale sqrt(s2 bw)
//   Noise1f              one draw per one-pole section whose corner 2*10^k Hz lies below bw
// Other kinds and devices without noise draw nothing and are left unchanged.
//
// One pass, no allocation; one exponential per Noise1f only when the sample period changed.
#pragma once

#include <cstdint>
#include <span>

#include "solver/src/mna/device.h"

namespace solver {

// bw is the noise bandwidth 0.5/dt (dt the sample period); scale multiplies every value.
// A scale of 0 sets every noise value to 0 and puts the 1/f sections at rest.
void update_device_noise(std::span<Device> devices, std::uint64_t& state, double bw, double scale);

}  // namespace solver
