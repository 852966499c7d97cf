/*
 * Checks the list of Jacobian positions that stamp_positions derives from a system's structure.
 * One test stamps a device of each kind at random solutions and looks for a nonzero outside that
 * list, which finds missing positions but not superfluous ones. The table test compares whole
 * lists exactly and so covers superfluous ones too, and the last test does the same for a port
 * model. Positions are row-major indices with ground left out, so node 1 is row and column 0.
 */
#include "solver/src/mna/stamp_positions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <random>
#include <vector>

#include "base/src/env.h"
#include "solver/tests/mna_test_util.h"

namespace {

using namespace solver;

// Every kind with all of its nodes distinct and away from ground (n = 4).
std::vector<Device> one_of_each_kind() {
  return {
      R{.a = 1, .b = 2, .g = 1e-3},
      Diode{.a = 1, .k = 3, .is_ = 1e-14, .n = 1.0, .vz = 5.0},
      Bjt{.c = 1, .b = 2, .e = 3, .is_ = 1e-14, .nf = 1.0, .bf = 100.0, .br = 1.0, .npn = true},
      Pmos{.d = 1, .g = 2, .s = 3, .kp = 1e-3, .vt = -2.0, .lambda = 0.01},
      DiodeRs{.a = 2, .k = 4, .is_ = 1e-14, .n = 1.0, .rs = 10.0},
      Njfet{.d = 1, .g = 2, .s = 4, .beta = 1e-3, .vp = -2.0, .lambda = 0.01, .ns = 0.01},
      OpAmp{.p = 1, .m = 2, .o = 3, .gain = 1e5, .vmax = 13.0, .gout = 0.01},
      OpAmp2{.p = 1, .m = 2, .x = 3, .o = 4, .gm = 1e-3, .ilim = 1e-4, .vmax = 10.0, .gout = 0.01, .vdb = 0.01},
      Isrc{.a = 1, .b = 2, .i = 1e-3},
      Noise{.a = 1, .b = 2, .x = 1e-6},
      Noise1f{.a = 3, .b = 4, .x = 1e-6},
      Gyr{.a = 1, .b = 2, .c = 3, .d = 4, .g = 1e-3},
      NlCap{.a = 2, .b = 3, .c0 = 1e-9, .q_sat = 1e-8, .k = 1e5},
  };
}

// Conformance: at random solutions (regions, orientations and saturations all visited) every
// Jacobian entry a kind stamps lies on its structural positions.
TEST(StampPositions, CoverEveryStampOfEveryKindAtRandomSolutions) {
  std::uint64_t seed = 0x57a3b2026;
  // from_chars leaves the seed as it was when the text does not start with a decimal number or the
  // number overflows, so the default then applies. It stops at the first other character: "12x"
  // gives 12.
  if (auto v = base::env_var("PELM_TEST_SEED")) std::from_chars(v->data(), v->data() + v->size(), seed);
  std::printf("stamp-positions seed: %llu (set PELM_TEST_SEED to repeat)\n", static_cast<unsigned long long>(seed));
  SCOPED_TRACE(seed);
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> volts(-20.0, 20.0);
  for (const Device& d : one_of_each_kind()) {
    SCOPED_TRACE(d.fmt());
    const MnaSystem sys = mna_test::system_of({d}, 4);
    const std::vector<std::size_t> pos = stamp_positions(sys);
    // The binary search below needs an ascending list, so the test stops here if the order is
    // wrong or a position repeats.
    ASSERT_TRUE(std::is_sorted(pos.begin(), pos.end()));
    ASSERT_EQ(std::adjacent_find(pos.begin(), pos.end()), pos.end());
    for (int trial = 0; trial < 200; ++trial) {
      std::vector<double> x(4);
      for (double& v : x) v = volts(rng);
      const mna_test::Stamped s = mna_test::full(sys, x);
      for (std::size_t p = 0; p < s.jac.size(); ++p) {
        // Zero entries are skipped because a listed position may well be zero at a given solution,
        // for example when a device is cut off.
        if (s.jac[p] != 0.0) {
          EXPECT_TRUE(std::binary_search(pos.begin(), pos.end(), p)) << "position " << p;
        }
      }
    }
  }
}

TEST(StampPositions, ListPerKind) {
  struct Case {
    const char* name;
    Device d;
    std::vector<std::size_t> off_diagonal;  // row-major positions in a 4-node system
  };
  // Nodes count from 1 and positions from 0: p(3, 1) = 2 * 4 + 0 = 8. Ground must not be passed,
  // since 0 - 1 wraps in std::size_t.
  auto p = [](std::size_t r, std::size_t c) { return (r - 1) * 4 + (c - 1); };
  const Case cases[] = {
      {"R to ground", R{.a = 2, .b = 0, .g = 1.0}, {}},
      {"Isrc", Isrc{.a = 1, .b = 2, .i = 1.0}, {}},
      {"OpAmp2", OpAmp2{.p = 1, .m = 2, .x = 3, .o = 4}, {p(3, 1), p(3, 2), p(4, 3)}},
      {"OpAmp2 on a grounded input", OpAmp2{.p = 0, .m = 2, .x = 3, .o = 4}, {p(3, 2), p(4, 3)}},
      {"Gyr",
       Gyr{.a = 1, .b = 2, .c = 3, .d = 4},
       {p(1, 3), p(1, 4), p(2, 3), p(2, 4), p(3, 1), p(3, 2), p(4, 1), p(4, 2)}},
      {"Pmos", Pmos{.d = 1, .g = 2, .s = 3}, {p(1, 2), p(1, 3), p(3, 1), p(3, 2)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::size_t> want = c.off_diagonal;
    // All four diagonal entries are expected even for nodes the device does not touch, so the
    // resistor from node 2 to ground still gives {0, 5, 10, 15}.
    for (std::size_t k = 1; k <= 4; ++k) want.push_back(p(k, k));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(stamp_positions(mna_test::system_of({c.d}, 4)), want);
  }
}

TEST(StampPositions, IncludeThePortModel) {
  MnaSystem sys = mna_test::system_of({}, 3);
  // The port joins nodes 1 and 3 with ground between them. The pairs of 1 and 3 give 0, 2, 6 and
  // 8, ground adds nothing, and 4 is the diagonal of the untouched node 2. The matrix is all
  // zeros, so the positions must come from the nodes and not from the values.
  sys.port = PortModel{{1, 0, 3}, std::vector<double>(9, 0.0), std::vector<double>(3, 0.0)};
  EXPECT_EQ(stamp_positions(sys), (std::vector<std::size_t>{0, 2, 4, 6, 8}));
}

}  // namespace
