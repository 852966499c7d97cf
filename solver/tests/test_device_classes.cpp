/*
 * Checks how devices are sorted for the solver: which kinds are nonlinear, which are linear with
 * their present parameters, and which permit the fast path. For OpAmp2 it also checks the region
 * code, a small signed number telling which limits are active at a given solution vector. Such
 * codes are then packed into one 64-bit key, so the range of the codes and the width of the key
 * fields depend on each other.
 */
#include "solver/src/rt_blocks/device_classes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace solver;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(DeviceClasses, NonlinearDevicesListsEveryNonlinearKindInOrder) {
  const std::vector<Device> devs = {
      R{.a = 1, .g = 1.0},
      Diode{.a = 1, .is_ = 1e-14, .n = 1.0},
      Bjt{.c = 1, .b = 2, .e = 0, .lin = std::pair{0.6, -5.0}},
      Isrc{.a = 1},
      Pmos{.d = 1},
      DiodeRs{.a = 1},
      Njfet{.d = 1},
      Noise{.a = 1},
      OpAmp{.p = 1},
      OpAmp2{.p = 1},
      Noise1f{.a = 1},
      Gyr{.a = 1},
      NlCap{.a = 1},
  };
  // Selection goes by kind and not by parameters: the Bjt at index 2 has a finite lin, which
  // device_is_linear accepts, yet it is listed. The results are positions in devs, in rising
  // order.
  EXPECT_EQ(nonlinear_devices(devs), (std::vector<std::size_t>{1, 2, 4, 5, 6, 8, 9, 12}));
  EXPECT_TRUE(nonlinear_devices({}).empty());
}

TEST(DeviceClasses, LinearAndFastPathRules) {
  struct Case {
    const char* name;
    Device d;
    bool linear;
    bool fast;
  };
  // In these rows a linear device also allows the fast path, but not the reverse: an OpAmp2 with a
  // lower ilim or vmax is nonlinear and still fast. A nonzero kdb rules out both, and so does a
  // Bjt whose lin pair is set but holds a NaN.
  const Case cases[] = {
      {"R", R{.g = 1.0}, true, true},
      {"Isrc", Isrc{}, true, true},
      {"Noise", Noise{}, true, true},
      {"Noise1f", Noise1f{}, true, true},
      {"Gyr", Gyr{}, true, true},
      {"Bjt full model", Bjt{}, false, false},
      {"Bjt finite lin", Bjt{.lin = std::pair{0.6, -1.0}}, true, true},
      {"Bjt NaN lin", Bjt{.lin = std::pair{kNan, -1.0}}, false, false},
      {"OpAmp2 ideal", OpAmp2{.ilim = 1.0, .vmax = 100000.0}, true, true},
      {"OpAmp2 ilim 0.9", OpAmp2{.ilim = 0.9, .vmax = 100000.0}, false, true},
      {"OpAmp2 vmax 50000", OpAmp2{.ilim = 1.0, .vmax = 50000.0}, false, true},
      {"OpAmp2 dead band", OpAmp2{.ilim = 1.0, .vmax = 100000.0, .kdb = 0.5}, false, false},
      {"Diode", Diode{}, false, false},
      {"Pmos", Pmos{}, false, false},
      {"DiodeRs", DiodeRs{}, false, false},
      {"Njfet", Njfet{}, false, false},
      {"OpAmp", OpAmp{}, false, false},
      {"NlCap", NlCap{}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(device_is_linear(c.d), c.linear);
    EXPECT_EQ(device_allows_fast_path(c.d), c.fast);
  }
}

TEST(DeviceClasses, RegionCodeAtTheBoundaries) {
  // gm 1e-3, ilim 1e-4: the stage saturates at |V(p) - V(m) + voff| = 0.1 V; vmax 10.
  const OpAmp2 a{.p = 1, .m = 2, .x = 3, .o = 4, .gm = 1e-3, .ilim = 1e-4, .vmax = 10.0, .voff = 0.0};
  struct Case {
    const char* name;
    double vp, vm, w;
    int code;
  };
  // 0.125 = 2^-3 keeps gm * dv exactly representable next to ilim.
  const OpAmp2 exact{.p = 1, .m = 2, .x = 3, .o = 4, .gm = 1.0, .ilim = 0.125, .vmax = 10.0};
  // The code is the sum of two parts: 0 or ±5 for the stage, and 0, ±1 or ±2 for w. As the w part
  // stays within ±2, steps of 5 keep every combination distinct, from -7 to 7. With w = 12 and a
  // saturated positive stage, 12 > 10 + 1 gives 2 and the sum is 7.
  const Case cases[] = {
      {"inside", 0.01, 0.0, 0.0, 0},
      {"w = 0 counts as positive", 0.0, 0.0, 0.0, 0},
      {"stage positive", 0.5, 0.0, 1.0, 5},
      {"stage negative", 0.0, 0.5, -1.0, -5},
      {"w at vmax", 0.0, 0.0, 10.0, 1},
      {"w at vmax + 1", 0.0, 0.0, 11.0, 1},
      {"w beyond vmax + 1", 0.0, 0.0, 11.5, 2},
      {"w at -vmax", 0.0, 0.0, -10.0, -1},
      {"w beyond -(vmax + 1)", 0.0, 0.0, -12.0, -2},
      {"both saturated", 1.0, 0.0, 12.0, 7},
      {"both saturated, negative", 0.0, 1.0, -12.0, -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Ground has no entry, so node k is read from x[k - 1]: p = 1 takes vp, m = 2 takes vm and the
    // internal node 3 takes w.
    const std::vector<double> x = {c.vp, c.vm, c.w, 0.0};
    const RegionCode r = region_code(Device(a), x);
    EXPECT_TRUE(r.is_opamp2);
    EXPECT_EQ(r.code, c.code);
  }
  // |I| = ilim exactly is saturated.
  EXPECT_EQ(region_code(Device(exact), std::vector<double>{0.125, 0.0, 0.0, 0.0}).code, 5);
  EXPECT_EQ(region_code(Device(exact), std::vector<double>{0.0, 0.125, 0.0, 0.0}).code, -5);
  // The noise value counts in the stage; a grounded internal node reads 0.
  OpAmp2 noisy = exact;
  noisy.xn = 0.2;
  noisy.x = 0;
  // With both inputs at 0 the noise value 0.2 alone exceeds ilim 0.125 and gives 5. Had the
  // internal node still been 3, the 50 would have added 2.
  EXPECT_EQ(region_code(Device(noisy), std::vector<double>{0.0, 0.0, 50.0, 0.0}).code, 5);
  EXPECT_FALSE(region_code(Device(R{.a = 1, .g = 1.0}), std::vector<double>{1.0}).is_opamp2);
}

// Each code is shifted by 16 into a five-bit field, the first code highest, and the length sits
// from bit 60 up. For {-7, 7} the fields are 9 and 23, so the low part is 9·32 + 23 = 311.
TEST(DeviceClasses, PackedKeys) {
  struct Case {
    const char* name;
    std::vector<std::int8_t> key;
    std::uint64_t packed;
  };
  const Case cases[] = {
      {"empty", {}, 0},
      {"one zero", {0}, (1ULL << 60) | 16},
      {"-7 and 7", {-7, 7}, (2ULL << 60) | (9 * 32 + 23)},
      {"twelve codes", std::vector<std::int8_t>(12, 2), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Twelve codes of five bits fill exactly the 60 bits under the length, so a longer key would
    // run into it. Each code 2 is stored as 2 + 16 = 18.
    if (c.key.size() == 12) {
      std::uint64_t want = 0;
      for (int i = 0; i < 12; ++i) want = want * 32 + 18;
      EXPECT_EQ(pack_region_key(c.key), want | (12ULL << 60));
    } else {
      EXPECT_EQ(pack_region_key(c.key), c.packed);
    }
  }
  // Keys differing in one code, or only in length, pack differently.
  EXPECT_NE(pack_region_key(std::vector<std::int8_t>{0, 1}), pack_region_key(std::vector<std::int8_t>{0, -1}));
  EXPECT_NE(pack_region_key(std::vector<std::int8_t>{0}), pack_region_key(std::vector<std::int8_t>{0, 0}));
}

}  // namespace
