/*
 * Checks the step that refreshes the random values stored inside noisy devices. One 64-bit
 * generator state is threaded through the whole device list, so which device gets which number
 * depends on list order and on how many draws the earlier devices take. The tests start from state
 * 1 and compare with a known sequence of states and draws. The 1/f source also keeps a memory of
 * its own, six first-order sections that are carried from one call to the next.
 */
#include "solver/src/mna/device_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "testsupport/alloc_counter.h"

using namespace solver;

namespace {

// The first draws from state 1 and the states they leave, computed independently with
// Python's integers:
//   s ^= (s << 13) & M; s ^= s >> 7; s ^= (s << 17) & M; r = (2*(s >> 11)*2**-53 - 1)*sqrt(3)
constexpr std::uint64_t kStates[] = {1082269761u,           1152992998833853505u, 11177516664432764457u,
                                     17678023832001937445u, 9659130143999365733u, 17775799001133815809u,
                                     11693034620340510321u};
// kDraws[i] is computed from kStates[i], that is, after the state has advanced. A uniform value
// between -sqrt(3) and sqrt(3) has variance 1, so a device only has to multiply by its own
// standard deviation.
constexpr double kDraws[] = {-1.7320508073656384, -1.5155310307701482, 0.3669675002567749, 1.5876933523861139,
                             0.08183072073517347, 1.6060544853837158,  0.4637762691406931};

double noise_x(const Device& d) { return d.get_if<Noise>()->x; }

}  // namespace

TEST(DeviceNoise, GeneratorSequenceFromStateOne) {
  // s2 = 1, bw = 1, scale = 1: x is the draw itself.
  std::vector<Device> devices = {Noise{.a = 1, .b = 0, .s2 = 1.0}};
  std::uint64_t state = 1;
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    update_device_noise(devices, state, 1.0, 1.0);
    EXPECT_EQ(state, kStates[i]);
    EXPECT_EQ(noise_x(devices[0]), kDraws[i]);
  }
  // The advanced state is still small after one step, so the first draw sits just above -sqrt3.
  EXPECT_GT(kDraws[0], -std::numbers::sqrt3);
  // The first state shifted right by 11 is 528452, which puts the draw about 2e-10 above the lower
  // end.
  EXPECT_LT(kDraws[0], -std::numbers::sqrt3 + 1e-9);
}

TEST(DeviceNoise, ZeroStateStaysZero) {
  std::vector<Device> devices = {Noise{.a = 1, .b = 0, .s2 = 1.0}};
  std::uint64_t state = 0;
  for (int i = 0; i < 3; ++i) {
    update_device_noise(devices, state, 1.0, 1.0);
    EXPECT_EQ(state, 0u);
    // Zero is a fixed point of the shifts and xors, so each draw is (0 - 1)·sqrt(3). The noise
    // turns into a constant offset, which is why a seed must not be zero.
    EXPECT_EQ(noise_x(devices[0]), -std::numbers::sqrt3);
  }
}

// Quiet Bjt, Njfet and OpAmp2 devices take no number and keep their old values. A Noise device
// draws even when its s2 is 0, so it still shifts the sequence for whatever follows it.
TEST(DeviceNoise, DrawsFollowDeviceOrderAndSkipQuietDevices) {
  std::vector<Device> devices = {
      Bjt{.c = 1, .b = 2, .e = 0, .nq = 0.0, .xc = 7.0, .xb = 7.0},  // no draw
      Noise{.a = 1, .b = 0, .s2 = 9.0},
      Bjt{.c = 1, .b = 2, .e = 0, .nq = 1e-19},
      R{.a = 1, .b = 0, .g = 1.0},
      Njfet{.d = 1, .g = 2, .s = 0, .nb = 0.0, .xn = 5.0},  // no draw
      Njfet{.d = 1, .g = 2, .s = 0, .nb = 0.67},
      OpAmp2{.p = 1, .m = 2, .x = 3, .o = 4, .vn2 = 0.0, .xn = 5.0},  // no draw
      OpAmp2{.p = 1, .m = 2, .x = 3, .o = 4, .vn2 = 4.0},
      Noise{.a = 1, .b = 0, .s2 = 0.0, .x = 5.0},  // draws, x = 0
      Noise{.a = 1, .b = 0, .s2 = 1.0},
  };
  std::uint64_t state = 1;
  const double bw = 4.0, scale = 0.5;  // scale * sqrt(bw) = 1
  update_device_noise(devices, state, bw, scale);
  EXPECT_EQ(devices[0].get_if<Bjt>()->xc, 7.0);
  EXPECT_EQ(devices[0].get_if<Bjt>()->xb, 7.0);
  // A Noise value is draw · scale · sqrt(s2 · bw), here 0.5 · sqrt(9 · 4) = 3 times the draw.
  EXPECT_EQ(noise_x(devices[1]), kDraws[0] * 0.5 * 6.0);
  // A Bjt takes two draws, xc before xb. Its nq only decides whether it draws and does not enter
  // the stored values; nb of the Njfet is treated the same way.
  EXPECT_EQ(devices[2].get_if<Bjt>()->xc, kDraws[1]);
  EXPECT_EQ(devices[2].get_if<Bjt>()->xb, kDraws[2]);
  EXPECT_EQ(devices[4].get_if<Njfet>()->xn, 5.0);
  EXPECT_EQ(devices[5].get_if<Njfet>()->xn, kDraws[3]);
  EXPECT_EQ(devices[6].get_if<OpAmp2>()->xn, 5.0);
  EXPECT_EQ(devices[7].get_if<OpAmp2>()->xn, kDraws[4] * 0.5 * 4.0);
  EXPECT_EQ(noise_x(devices[8]), 0.0);
  // kDraws[5] went to the device with s2 = 0, so this one receives the seventh draw and the state
  // ends at kStates[6].
  EXPECT_EQ(noise_x(devices[9]), kDraws[6] * 0.5 * 2.0);
  EXPECT_EQ(state, kStates[6]);
}

TEST(DeviceNoise, FlickerSectionsBelowTheBandwidth) {
  struct Case {
    const char* name;
    double bw;
    std::size_t sections;
  };
  // Section k has its corner at 2·10^k and runs only when that lies strictly below bw. For 24000
  // the corners 2, 20, 200, 2000 and 20000 qualify, which makes 5, while 200000 does not.
  const Case cases[] = {
      {"bw 2: silent", 2.0, 0}, {"bw 2.5", 2.5, 1},       {"bw 20: corner 20 not below", 20.0, 1},
      {"48 kHz", 24000.0, 5},   {"bw far above", 1e7, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double amp2 = 2e-18, scale = 1.5;
    const std::array<double, 6> y0 = {1e-9, -2e-9, 3e-9, -4e-9, 5e-9, 6e-9};
    // x starts at a stale 1.0, so the silent case shows that the output is rewritten even when no
    // section runs.
    std::vector<Device> devices = {Noise1f{.a = 1, .b = 0, .amp2 = amp2, .y = y0, .x = 1.0}};
    std::uint64_t state = 1;
    update_device_noise(devices, state, c.bw, scale);
    const Noise1f& f = *devices[0].get_if<Noise1f>();
    const double dt = 0.5 / c.bw;
    EXPECT_EQ(f.dt, dt);
    EXPECT_EQ(f.a0, std::exp(-4.0 * std::numbers::pi * dt));
    // Each running section consumes one draw, so the final state reveals how many ran.
    EXPECT_EQ(state, c.sections == 0 ? 1u : kStates[c.sections - 1]);
    const double u = amp2 * 2.0 * std::log(10.0) / std::numbers::pi;
    double x = 0.0;
    for (std::size_t k = 0; k < 6; ++k) {
      if (k >= c.sections) {
        // A section above the bandwidth keeps its stored value but adds nothing to the output.
        EXPECT_EQ(f.y[k], y0[k]) << k;
        continue;
      }
      // A corner ten times higher means a pole raised to the tenth power, so one cached
      // exponential a0 serves all sections: the pole of section 1 is a0^10.
      const double p = std::pow(f.a0, std::pow(10.0, static_cast<double>(k)));
      const double want = kDraws[k] * scale * (1.0 - p) * std::sqrt(u * c.bw / (2.0 * std::pow(10.0, k))) + p * y0[k];
      // Each tenth power multiplies the pole's rounding error by ten.
      EXPECT_NEAR(f.y[k], want, 1e-9 * std::fabs(want)) << k;
      x += f.y[k];
    }
    EXPECT_NEAR(f.x, x, 1e-15 * std::fabs(x) + 1e-30);
    if (c.sections == 0) {
      EXPECT_EQ(f.x, 0.0);
    }
  }
}

TEST(DeviceNoise, FlickerPoleFollowsTheSamplePeriod) {
  // The stored a0 of 0.25 deliberately disagrees with the period. If it survives the first update,
  // the exponential was reused and not computed again.
  std::vector<Device> devices = {Noise1f{.a = 1, .b = 0, .amp2 = 1e-18, .dt = 0.5 / 24000.0, .a0 = 0.25}};
  std::uint64_t state = 1;
  update_device_noise(devices, state, 24000.0, 1.0);
  EXPECT_EQ(devices[0].get_if<Noise1f>()->a0, 0.25);  // cached for an unchanged period
  update_device_noise(devices, state, 48000.0, 1.0);
  EXPECT_EQ(devices[0].get_if<Noise1f>()->dt, 0.5 / 48000.0);
  EXPECT_EQ(devices[0].get_if<Noise1f>()->a0, std::exp(-4.0 * std::numbers::pi * (0.5 / 48000.0)));
  // NaN differs from every number, so a plain inequality test triggers a fresh computation. A test
  // built from less-than and greater-than would be false both ways and leave the NaN in place.
  devices[0].get_if<Noise1f>()->dt = std::nan("");
  update_device_noise(devices, state, 48000.0, 1.0);
  EXPECT_EQ(devices[0].get_if<Noise1f>()->dt, 0.5 / 48000.0);
}

TEST(DeviceNoise, ScaleZeroSilencesEveryDevice) {
  // Also the 1/f source: its sections restart from rest instead of leaving a decaying
  // current behind once noise is switched off.
  std::vector<Device> devices = {
      Bjt{.c = 1, .b = 2, .e = 0, .nq = 1e-19, .xc = 1.0, .xb = 1.0},
      Njfet{.d = 1, .g = 2, .s = 0, .nb = 0.67, .xn = 1.0},
      OpAmp2{.p = 1, .m = 2, .x = 3, .o = 4, .vn2 = 1e-16, .xn = 1.0},
      Noise{.a = 1, .b = 0, .s2 = 1e-20, .x = 1.0},
      Noise1f{.a = 1, .b = 0, .amp2 = 1e-18, .y = {1, 2, 3, 4, 5, 6}, .x = 1.0},
  };
  std::uint64_t state = 12345;
  update_device_noise(devices, state, 24000.0, 1.0);
  // The first update loads real noise into the devices; this one must clear it and not merely stop
  // refreshing it, or the last random values would remain as constant currents.
  update_device_noise(devices, state, 24000.0, 0.0);
  EXPECT_EQ(devices[0].get_if<Bjt>()->xc, 0.0);
  EXPECT_EQ(devices[0].get_if<Bjt>()->xb, 0.0);
  EXPECT_EQ(devices[1].get_if<Njfet>()->xn, 0.0);
  EXPECT_EQ(devices[2].get_if<OpAmp2>()->xn, 0.0);
  EXPECT_EQ(noise_x(devices[3]), 0.0);
  const Noise1f& f = *devices[4].get_if<Noise1f>();
  EXPECT_EQ(f.x, 0.0);
  EXPECT_EQ(f.y, (std::array<double, 6>{}));
}

TEST(DeviceNoise, UpdateAllocatesNothing) {
  std::vector<Device> devices = {Bjt{.c = 1, .b = 2, .e = 0, .nq = 1e-19}, Njfet{.d = 1, .g = 2, .s = 0, .nb = 0.67},
                                 OpAmp2{.p = 1, .m = 2, .x = 3, .o = 4, .vn2 = 1e-16},
                                 Noise{.a = 1, .b = 0, .s2 = 1e-20}, Noise1f{.a = 1, .b = 0, .amp2 = 1e-18}};
  std::uint64_t state = 99;
  std::size_t allocations = 0;
  {
    testsupport::AllocCounter counter;
    // The bandwidth changes on each pass, so the 1/f source has to recompute its pole every time
    // and that path is covered too.
    for (int i = 0; i < 4; ++i) update_device_noise(devices, state, 24000.0 + i, 1.0);
    // The count is read before the check below, so allocations made by the test framework itself
    // cannot enter it.
    allocations = counter.count();
  }
  EXPECT_EQ(allocations, 0u);
}
