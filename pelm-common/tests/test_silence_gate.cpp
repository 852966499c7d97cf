#include "pelm-common/src/ticho/silence_gate.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "testsupport/alloc_counter.h"

namespace {

using common::SilenceGate;

// Two output channels of one block, processed by the gate.
struct Block {
  std::vector<float> l, r;
  Block(std::size_t n, float v) : l(n, v), r(n, v) {}
  void run(SilenceGate& g, bool silent, double rate) {
    const std::array<std::span<float>, 2> ch{std::span<float>(l), std::span<float>(r)};
    g.process(ch, silent, rate);
  }
};

// Feeds silent-input blocks of a constant quiet output and returns the left channel.
std::vector<float> run_quiet(SilenceGate& g, double rate, std::size_t block, std::size_t blocks, float level) {
  std::vector<float> out;
  for (std::size_t b = 0; b < blocks; ++b) {
    Block blk(block, level);
    blk.run(g, true, rate);
    out.insert(out.end(), blk.l.begin(), blk.l.end());
  }
  return out;
}

TEST(SilenceGate, FadesAfterTwoSecondsOverATenthOfASecond) {
  struct Case {
    const char* name;
    double rate;
    std::size_t block;
    std::size_t fade_start;  // first sample of the block in which the count passes 2·rate
    std::size_t first_zero;  // fade_start + ceil(max(0.1·rate, 1))
  };
  const Case cases[] = {
      {"48 kHz, blocks of 512", 48000.0, 512, 188 * 512 - 512, 187 * 512 + 4800},
      {"44.1 kHz, blocks of 64", 44100.0, 64, 1378 * 64, 1378 * 64 + 4410},
      {"96 kHz, count lands on the limit", 96000.0, 64, 3000 * 64, 3000 * 64 + 9600},
      {"5 Hz, fade of one sample", 5.0, 64, 0, 1},
  };
  const float level = 9e-6f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SilenceGate g;
    const std::size_t blocks = (c.first_zero + 3000) / c.block + 1;
    const std::vector<float> out = run_quiet(g, c.rate, c.block, blocks, level);
    for (std::size_t i = 0; i < c.fade_start; ++i) ASSERT_EQ(out[i], level) << i;
    EXPECT_EQ(out[c.fade_start], level);  // gain 1 at the fade's first sample
    for (std::size_t i = c.fade_start + 1; i < c.first_zero; ++i) {
      ASSERT_GT(out[i], 0.0f) << i;
      ASSERT_LE(out[i], out[i - 1]) << i;
    }
    for (std::size_t i = c.first_zero; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
  }
}

TEST(SilenceGate, FadeFollowsTheSmoothstep) {
  SilenceGate g;
  const std::vector<float> out = run_quiet(g, 48000.0, 480, 220, 8e-6f);
  const std::size_t start = 200 * 480;  // the count reaches 201·480 = 96480 > 96000 in block 200
  for (std::size_t p : {0u, 1200u, 2400u, 3600u, 4799u}) {
    SCOPED_TRACE(p);
    const double m = 1.0 - static_cast<double>(p) / 4800.0;
    EXPECT_NEAR(out[start + p], 8e-6 * (3.0 - 2.0 * m) * m * m, 1e-12);
  }
  EXPECT_EQ(out[start + 2400], 4e-6f);  // half way: gain exactly 0.5
  EXPECT_EQ(out[start - 1], 8e-6f);
}

TEST(SilenceGate, NonSilentInputResetsAndIsLeftUntouched) {
  SilenceGate g;
  run_quiet(g, 48000.0, 512, 300, 5e-6f);  // closed by now
  Block loud_in(512, 5e-6f);
  loud_in.run(g, false, 48000.0);
  EXPECT_EQ(loud_in.l, std::vector<float>(512, 5e-6f));
  EXPECT_EQ(g.silent_samples, 0u);
  EXPECT_EQ(g.fade_pos, 0u);
  // Counting starts again: the next two seconds pass untouched.
  const std::vector<float> out = run_quiet(g, 48000.0, 512, 187, 5e-6f);
  for (float v : out) ASSERT_EQ(v, 5e-6f);
}

TEST(SilenceGate, ThresholdsAndNotANumber) {
  const float quiet_edge = 1e-5f;
  const float below_quiet = std::nextafter(quiet_edge, 0.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    bool after_two_seconds;
    float first;   // sample 0 of the left channel
    float others;  // every other sample
    bool faded;    // sample 100 comes out below its input
    bool zeroed;   // every sample comes out 0
  };
  const Case cases[] = {
      {"1e-5 counts as loud", true, quiet_edge, 5e-6f, false, false},
      {"just below 1e-5 is quiet", true, below_quiet, 5e-6f, true, false},
      {"NaN is loud for the fade", true, nan, 5e-6f, false, false},
      {"NaN is loud for the zero floor", false, nan, 1e-11f, false, false},
      {"NaN after two seconds, tiny rest", true, nan, 1e-11f, false, false},
      {"below 1e-10 is zeroed at once", false, 5e-11f, 5e-11f, false, true},
      {"1e-10 itself is not below the floor", false, 1e-10f, 5e-11f, false, false},
      {"between the floors, first two seconds", false, 5e-6f, 1e-9f, false, false},
      {"between the floors, after two seconds", true, 5e-6f, 1e-9f, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SilenceGate g;
    g.silent_samples = c.after_two_seconds ? 96000 : 0;
    Block blk(4800, c.others);
    blk.l[0] = c.first;
    blk.run(g, true, 48000.0);
    if (c.zeroed) {
      EXPECT_EQ(blk.l, std::vector<float>(4800, 0.0f));
      EXPECT_EQ(blk.r, std::vector<float>(4800, 0.0f));
      continue;
    }
    if (c.faded) {
      EXPECT_LT(blk.l[100], c.others);
      EXPECT_LT(blk.r[100], c.others);
      EXPECT_EQ(g.fade_pos, 4800u);
    } else {
      EXPECT_EQ(blk.l[100], c.others);
      EXPECT_EQ(blk.r[100], c.others);
      EXPECT_EQ(g.fade_pos, 0u);
    }
    EXPECT_EQ(std::isnan(blk.l[0]), std::isnan(c.first));
  }
}

TEST(SilenceGate, LoudOutputRestartsTheFadeButKeepsTheCount) {
  SilenceGate g;
  run_quiet(g, 48000.0, 512, 190, 5e-6f);  // fading for a few blocks
  ASSERT_GT(g.fade_pos, 0u);
  Block loud(512, 0.5f);
  loud.run(g, true, 48000.0);
  EXPECT_EQ(loud.l, std::vector<float>(512, 0.5f));
  EXPECT_EQ(g.fade_pos, 0u);
  EXPECT_EQ(g.silent_samples, 191u * 512u);
  // The next quiet block fades again from full gain.
  Block quiet(512, 5e-6f);
  quiet.run(g, true, 48000.0);
  EXPECT_EQ(quiet.l[0], 5e-6f);
  EXPECT_LT(quiet.l[511], 5e-6f);
}

TEST(SilenceGate, BuffersOfDifferentLengths) {
  SilenceGate g;
  g.silent_samples = 96000;
  std::vector<float> a(100, 5e-6f), b(60, 5e-6f);
  const std::array<std::span<float>, 2> ch{std::span<float>(a), std::span<float>(b)};

  // A loud sample past the shorter length still counts.
  a[80] = 0.1f;
  g.process(ch, true, 48000.0);
  EXPECT_EQ(a[59], 5e-6f);
  EXPECT_EQ(g.silent_samples, 96060u);
  a[80] = 5e-6f;

  // The fade covers the first 60 samples of each buffer only.
  g.process(ch, true, 48000.0);
  EXPECT_LT(a[59], 5e-6f);
  EXPECT_LT(b[59], 5e-6f);
  EXPECT_EQ(a[60], 5e-6f);
  EXPECT_EQ(a[99], 5e-6f);

  // Closed: both buffers are zeroed whole.
  g.fade_pos = 4800;
  std::fill(a.begin(), a.end(), 5e-6f);
  std::fill(b.begin(), b.end(), 5e-6f);
  g.process(ch, true, 48000.0);
  EXPECT_EQ(a, std::vector<float>(100, 0.0f));
  EXPECT_EQ(b, std::vector<float>(60, 0.0f));

  // The zero floor also covers whole buffers.
  SilenceGate fresh;
  std::fill(a.begin(), a.end(), 1e-11f);
  std::fill(b.begin(), b.end(), 1e-11f);
  a[90] = 1e-9f;
  fresh.process(ch, true, 48000.0);
  EXPECT_EQ(b[0], 1e-11f);
  a[90] = 1e-11f;
  fresh.process(ch, true, 48000.0);
  EXPECT_EQ(a, std::vector<float>(100, 0.0f));

  // No buffers: nothing to count.
  SilenceGate none;
  none.process({}, true, 48000.0);
  EXPECT_EQ(none.silent_samples, 0u);
}

TEST(SilenceGate, ProcessDoesNotAllocate) {
  SilenceGate g;
  Block blk(512, 5e-6f);
  testsupport::AllocCounter counter;
  for (int i = 0; i < 400; ++i) blk.run(g, i % 150 != 0, 48000.0);
  EXPECT_EQ(counter.count(), 0u);
}

}  // namespace
