// The fast path's solution kernel against the scalar sum it replaces, bit for bit, across
// block sizes of either parity, below, at and beyond one register chunk of sixteen unknowns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "solver/src/rt_blocks/lanes.h"
#include "solver/src/rt_blocks/solution_kernel.h"

namespace {

using namespace solver;

// Deterministic values spread over several decades and both signs.
struct Values {
  std::uint64_t s = 0x9e3779b97f4a7c15ULL;
  double next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    const double u = static_cast<double>(s >> 11) * 0x1.0p-53 * 2.0 - 1.0;
    return u * std::pow(10.0, static_cast<double>(s % 7) - 3.0);
  }
};

struct Case {
  std::size_t n, m;
  double limit;
  bool nan_in_x;  // last unknown of x NaN: its step is no number
  bool within;    // expected: every |dx| <= limit
};

TEST(SolutionKernel, EqualsTheScalarSumBitForBit) {
  const Case cases[] = {
      {1, 0, 1e9, false, true},  {1, 3, 1e9, false, true},    {2, 1, 1e9, false, true},  {3, 5, 1e9, false, true},
      {10, 4, 1e9, false, true}, {13, 5, 1e9, false, true},   {16, 5, 1e9, false, true}, {17, 2, 1e9, false, true},
      {33, 6, 1e9, false, true}, {13, 5, 1e-6, false, false}, {13, 5, 1e9, true, false}, {17, 2, 1e9, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + ", m " + std::to_string(c.m));
    const std::size_t np = lanes::padded(c.n);
    Values gen;
    std::vector<double> base(np, 0.0), per_source(np * c.m, 0.0), values2(2 * c.m), x(c.n), x_prev(c.n);
    for (std::size_t r = 0; r < c.n; ++r) base[r] = gen.next();
    for (std::size_t j = 0; j < c.m; ++j) {
      for (std::size_t r = 0; r < c.n; ++r) per_source[j * np + r] = gen.next();
      values2[2 * j] = values2[2 * j + 1] = gen.next();
    }
    for (double& v : x) v = gen.next();
    for (double& v : x_prev) v = gen.next();
    if (c.nan_in_x) x.back() = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> dx(c.n, -1.0), trial(c.n, -1.0);
    const bool within = solution_kernel::solve(
        base.data(), per_source.data(), values2.data(), c.m,
        {.x = x.data(), .dx = dx.data(), .trial = trial.data(), .n = c.n, .limit = c.limit});
    EXPECT_EQ(within, c.within);
    for (std::size_t r = 0; r < c.n; ++r) {
      double sol = base[r];
      for (std::size_t j = 0; j < c.m; ++j) sol += per_source[j * np + r] * values2[2 * j];
      const double want_dx = sol - x[r];
      const double want_t = x[r] + want_dx;
      if (std::isnan(want_dx)) {
        EXPECT_TRUE(std::isnan(dx[r]) && std::isnan(trial[r])) << "unknown " << r;
        continue;
      }
      EXPECT_EQ(dx[r], want_dx) << "unknown " << r;
      EXPECT_EQ(trial[r], want_t) << "unknown " << r;
    }
  }
}

// The pair helpers of the per-sample loops: the largest |v| and the bound test, NaN included.
TEST(SolutionKernel, LaneChecksSeeEveryLane) {
  struct Row {
    const char* name;
    double a0, a1, b0, b1;
    double max;
    bool within;  // every |v| <= 1
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Row rows[] = {
      {"inside", 0.25, -0.5, 0.75, -0.125, 0.75, true},
      {"second lane of the first pair beyond", 0.25, -1.5, 0.75, 0.0, 1.5, false},
      {"first lane of the second pair beyond", 0.25, 0.5, -2.0, 0.0, 2.0, false},
      {"NaN", 0.25, nan, 0.5, 0.0, 0.5, false},
      {"infinity", 0.0, 0.0, 0.0, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
       false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const double a[2] = {r.a0, r.a1};
    const double b[2] = {r.b0, r.b1};
    lanes::AbsMax m;
    lanes::Within w;
    for (const double* p : {a, b}) {
      m.add(lanes::load(p));
      w.add(lanes::load(p), lanes::splat(1.0));
    }
    EXPECT_EQ(m.value(), r.max);
    EXPECT_EQ(w.all(), r.within);
  }
}

}  // namespace
