/*
 * Checks the half-band filter stages and the resampler built on them: designed taps, latency,
 * gain, rejection of high tones, reset and freedom from allocation. Many tests send a signal
 * through run_identity, which makes one push and then one pull per host sample on the same small
 * buffer. Code between the two calls would process the internal samples; here they mostly go back
 * untouched, so the output shows the filters alone. The table of kinds holds the expected
 * latencies and group sizes that these tests share, so a change to the filters has to be reflected
 * there.
 */
#include "pelm-common/src/resample/resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "testsupport/alloc_counter.h"

namespace {

using common::Resampler;
using common::ResamplerKind;

struct KindCase {
  const char* name;
  std::uint8_t factor;
  std::uint8_t decimation;
  ResamplerKind kind;
  // Round-trip delay in host samples, whatever the internal rate.
  std::uint32_t latency;
  std::uint32_t group;  // host samples per internal sample group (1 for Off and Up)
};

const KindCase kKinds[] = {
    {"Off", 1, 1, ResamplerKind::Off, 0, 1},       {"Up2", 2, 1, ResamplerKind::Up2, 30, 1},
    {"Up4", 4, 1, ResamplerKind::Up4, 36, 1},      {"Down2", 1, 2, ResamplerKind::Down2, 61, 2},
    {"Down4", 1, 4, ResamplerKind::Down4, 147, 4},
};

// Host-rate output of x with identity processing.
std::vector<float> run_identity(Resampler& r, const std::vector<float>& x) {
  std::vector<float> y(x.size());
  // Four slots are enough for the largest push, which is Up4's four internal samples per host
  // sample.
  std::array<float, 4> buf{};
  for (std::size_t i = 0; i < x.size(); ++i) {
    // The returned count is ignored because nothing is processed. Even when a down kind hands out
    // no internal sample, the pull that follows still yields one host sample.
    r.push(x[i], buf);
    y[i] = r.pull(buf);
  }
  return y;
}

TEST(HalfBandStage, DesignedTapsMatchTheReferenceEnds) {
  struct Case {
    std::uint32_t n;
    float outer;
    float inner;
  };
  const Case cases[] = {{15, 6.05357782e-05f, 0.316978097f}, {6, -0.000388052023f, 0.310113311f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const common::HalfBandStage st = common::design_half_band(c.n, 8.0);
    ASSERT_EQ(st.taps.size(), c.n);
    // Exact comparison on purpose: a change to the design arithmetic that moves even the last bit
    // of a tap fails here.
    EXPECT_EQ(st.taps.front(), c.outer);
    EXPECT_EQ(st.taps.back(), c.inner);
    double sum = 0.0;
    for (float t : st.taps) sum += t;
    EXPECT_NEAR(2.0 * sum, 0.5, 1e-7);  // both sides with the centre give unit DC gain
    // Expected history lengths for n taps per side: with n = 15 the rings hold 30, 16 and 31
    // samples.
    EXPECT_EQ(st.up_ring.size(), 2 * c.n);
    EXPECT_EQ(st.even_ring.size(), c.n + 1);
    EXPECT_EQ(st.odd_ring.size(), 2 * c.n + 1);
  }
}

TEST(HalfBandStage, InterpolatorFirstOutputIsTheInputDelayedByN) {
  common::HalfBandStage st = common::design_half_band(15, 8.0);
  std::vector<float> in(64);
  // Nonzero, distinct and exact in binary, so a delay that is off by one sample cannot go
  // unnoticed.
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i + 1) * 0.25f;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const float y0 = common::half_band_interpolate(st, in[i]).first;
    // The first output is a pure delay with no arithmetic on the value, so it is compared exactly:
    // at i = 15 it is in[0].
    EXPECT_EQ(y0, i >= 15 ? in[i - 15] : 0.0f) << i;
  }
  // Clearing forgets the history and keeps the write position.
  const auto pos = st.up_pos;
  st.clear();
  EXPECT_EQ(st.up_pos, pos);
  // Thirty steps pass over the whole ring of 2 * 15 samples, so anything left in it would reach
  // one of the outputs.
  for (int i = 0; i < 30; ++i) {
    const auto [a, b] = common::half_band_interpolate(st, 0.0f);
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(b, 0.0f);
  }
}

TEST(Resampler, KindFromFactorAndDecimation) {
  struct Case {
    std::uint8_t factor;
    std::uint8_t decimation;
    ResamplerKind kind;
  };
  // The quotient decides, with 0 taken as 1: 8/2 gives Up4, 2/4 and 0/2 give Down2. Equal values,
  // and a quotient without a kind such as 8/1, give Off.
  const Case cases[] = {
      {1, 1, ResamplerKind::Off},   {0, 0, ResamplerKind::Off},   {2, 2, ResamplerKind::Off},
      {2, 1, ResamplerKind::Up2},   {4, 1, ResamplerKind::Up4},   {8, 2, ResamplerKind::Up4},
      {8, 1, ResamplerKind::Off},   {1, 2, ResamplerKind::Down2}, {2, 4, ResamplerKind::Down2},
      {1, 4, ResamplerKind::Down4}, {0, 2, ResamplerKind::Down2}, {4, 4, ResamplerKind::Off},
  };
  for (const Case& c : cases) {
    // The casts make the message show numbers; a uint8_t would print as a character.
    SCOPED_TRACE(testing::Message() << int(c.factor) << "/" << int(c.decimation));
    EXPECT_EQ(Resampler(c.factor, c.decimation).kind(), c.kind);
  }
  EXPECT_EQ(Resampler::for_factor(2).kind(), ResamplerKind::Up2);
  EXPECT_EQ(Resampler::for_factor(4).kind(), ResamplerKind::Up4);
  EXPECT_EQ(Resampler::for_factor(3).kind(), ResamplerKind::Off);
  for (const KindCase& k : kKinds) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(Resampler(k.factor, k.decimation).latency(), k.latency);
  }
}

TEST(Resampler, PushCountsFollowTheGroups) {
  struct Case {
    std::uint8_t decimation;
    std::vector<std::uint32_t> counts;
  };
  // A down kind delivers its one internal sample on the last push of a group and returns 0 before
  // that.
  const Case cases[] = {
      {1, {1, 1, 1, 1, 1, 1, 1, 1}},
      {2, {0, 1, 0, 1, 0, 1, 0, 1}},
      {4, {0, 0, 0, 1, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.decimation));
    Resampler r(1, c.decimation);
    std::array<float, 4> buf{};
    std::vector<std::uint32_t> got;
    for (std::size_t i = 0; i < c.counts.size(); ++i) {
      got.push_back(r.push(1.0f, buf));
      const float y = r.pull(buf);
      if (i == 0) {
        EXPECT_EQ(y, c.decimation > 1 ? 0.0f : 1.0f);  // a down kind has no group yet
      }
    }
    EXPECT_EQ(got, c.counts);
  }
  Resampler up2(2, 1), up4(4, 1);
  std::array<float, 4> buf{};
  EXPECT_EQ(up2.push(0.0f, buf), 2u);
  EXPECT_EQ(up4.push(0.0f, buf), 4u);
}

TEST(Resampler, OffPassesSamplesThrough) {
  Resampler r(1, 1);
  std::array<float, 4> buf{9.0f, 9.0f, 9.0f, 9.0f};
  for (float x : {0.5f, -1.25f, 3.0e-20f, 1.0e30f}) {
    ASSERT_EQ(r.push(x, buf), 1u);
    EXPECT_EQ(buf[0], x);
    // pull has to return what is in the buffer now, not a value remembered from push.
    buf[0] = 2.0f * x;  // what the caller made of it
    EXPECT_EQ(r.pull(buf), 2.0f * x);
  }
  EXPECT_EQ(r.latency(), 0u);
}

TEST(Resampler, ImpulsePeaksAfterTheLatencyForEveryPhase) {
  for (const KindCase& k : kKinds) {
    // The delay has to be the same wherever in a group the impulse falls: for Down4 at phase 3 the
    // peak is at 3 + 147 = 150. Kinds without groups still try two positions.
    for (std::uint32_t phase = 0; phase < std::max<std::uint32_t>(k.group, 2); ++phase) {
      SCOPED_TRACE(testing::Message() << k.name << " phase " << phase);
      Resampler r(k.factor, k.decimation);
      std::vector<float> x(400, 0.0f);
      x[phase] = 1.0f;
      const std::vector<float> y = run_identity(r, x);
      // Searches by magnitude, so a large negative side lobe would count as the peak too.
      const auto peak = std::max_element(y.begin(), y.end(),
                                         [](float a, float b) { return std::fabs(a) < std::fabs(b); });
      EXPECT_EQ(static_cast<std::uint32_t>(peak - y.begin()), phase + k.latency);
    }
  }
}

TEST(Resampler, Up2ImpulseResponse) {
  Resampler r(2, 1);
  std::vector<float> x(200, 0.0f);
  x[0] = 1.0f;
  const std::vector<float> y = run_identity(r, x);
  // The peak stays below 1 because the filters spread some of the impulse over its neighbours; the
  // sum over the response is still 1.
  EXPECT_NEAR(y[30], 0.967f, 0.001f);
  double sum = 0.0;
  for (float v : y) sum += v;
  EXPECT_NEAR(sum, 1.0, 1e-6);
}

TEST(Resampler, ConstantInputSettlesToOne) {
  for (const KindCase& k : kKinds) {
    SCOPED_TRACE(k.name);
    Resampler r(k.factor, k.decimation);
    const std::vector<float> y = run_identity(r, std::vector<float>(600, 1.0f));
    // Skips the start, where the filters are still filling; the longest latency is 147 samples.
    for (std::size_t i = 400; i < y.size(); ++i) ASSERT_NEAR(y[i], 1.0f, 1e-6f) << i;
  }
}

struct SineOut {
  double gain;      // DFT amplitude at the input frequency over the input amplitude
  double rms_gain;  // output RMS over input RMS, whatever frequency it landed on
};

// Identity round trip of a sine at f (a fraction of the host rate), measured over a whole
// number of periods after the filters have settled.
SineOut sine_gain(const KindCase& k, double f) {
  Resampler r(k.factor, k.decimation);
  constexpr std::size_t kSettle = 1024;
  constexpr std::size_t kLen = 4096;
  // Rounded to whole periods in the window, so the tone falls on a DFT bin and does not leak: f =
  // 0.01 gives 40.96, measured as 41 cycles.
  const double cycles = std::round(f * kLen);
  const double w = 2.0 * std::numbers::pi * cycles / kLen;
  std::vector<float> x(kSettle + kLen);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(0.5 * std::sin(w * static_cast<double>(i)));
  const std::vector<float> y = run_identity(r, x);
  std::complex<double> acc = 0.0;
  double energy = 0.0;
  for (std::size_t i = kSettle; i < x.size(); ++i) {
    acc += static_cast<double>(y[i]) * std::polar(1.0, -w * static_cast<double>(i));
    energy += static_cast<double>(y[i]) * y[i];
  }
  // Twice the magnitude over the length is the amplitude, divided by the input's 0.5. The
  // magnitude drops the phase, so the latency does not affect the gain.
  return {2.0 * std::abs(acc) / kLen / 0.5, std::sqrt(energy / kLen) / (0.5 / std::numbers::sqrt2)};
}

TEST(Resampler, SinePassbandRippleAndStopband) {
  struct Case {
    const char* kind;
    double pass_edge;  // passband edge, fraction of the host rate
    double ripple;     // largest |gain − 1| up to the edge
    double stop_freq;  // a tone the stages must reject
    double stop_gain;
  };
  const Case cases[] = {
      {"Off", 0.49, 1e-7, 0.0, 0.0},     {"Up2", 0.40, 5e-4, 0.0, 0.0},     {"Up4", 0.40, 5e-4, 0.0, 0.0},
      {"Down2", 0.20, 5e-4, 0.35, 1e-4}, {"Down4", 0.10, 5e-4, 0.20, 1e-4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const KindCase& k = *std::find_if(std::begin(kKinds), std::end(kKinds),
                                      [&](const KindCase& kc) { return std::string_view(kc.name) == c.kind; });
    double worst = 0.0;
    // The small margin keeps rounding in the repeated additions from dropping the last step, which
    // for Off lies right on the edge at 0.49.
    for (double f = 0.01; f <= c.pass_edge + 1e-9; f += 0.02)
      worst = std::max(worst, std::fabs(sine_gain(k, f).gain - 1.0));
    EXPECT_LT(worst, c.ripple);
    // Zero marks the kinds that have no stopband case.
    if (c.stop_freq > 0.0) {
      // Above the internal rate's Nyquist frequency nothing may come back, aliased or not.
      const double g = sine_gain(k, c.stop_freq).rms_gain;
      // Uses the RMS because an aliased tone comes back elsewhere: 0.35 through Down2 would fold
      // to 0.15, where the gain measured at the input frequency would miss it.
      EXPECT_LT(g, c.stop_gain);
    }
  }
}

TEST(Resampler, UpThenDownRoundTripReproducesTheDelayedSignal) {
  // A band-limited signal (three tones well inside every passband) comes back as itself,
  // delayed by the latency.
  for (const KindCase& k : kKinds) {
    SCOPED_TRACE(k.name);
    Resampler r(k.factor, k.decimation);
    std::vector<float> x(4000);
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double t = static_cast<double>(i);
      x[i] = static_cast<float>(0.3 * std::sin(0.011 * t) + 0.2 * std::sin(0.07 * t + 1.0) +
                                0.1 * std::sin(0.19 * t + 2.0));
    }
    const std::vector<float> y = run_identity(r, x);
    double worst = 0.0;
    // Starting at 1000 skips the settling time and keeps i - latency from going below zero.
    for (std::size_t i = 1000; i < x.size(); ++i) worst = std::max(worst, double(std::fabs(y[i] - x[i - k.latency])));
    EXPECT_LT(worst, 2e-3);
  }
}

TEST(Resampler, ResetForgetsHistoryAndRestartsTheGroup) {
  for (const KindCase& k : kKinds) {
    SCOPED_TRACE(k.name);
    Resampler r(k.factor, k.decimation);
    std::array<float, 4> buf{};
    // Stop mid-group with a loud history.
    for (int i = 0; i < 7; ++i) {
      // Seven pushes leave Down2 one sample and Down4 three samples into a group.
      r.push(1.0f + static_cast<float>(i), buf);
      r.pull(buf);
    }
    r.reset();
    for (std::uint32_t i = 0; i < 300; ++i) {
      const std::uint32_t count = r.push(0.0f, buf);
      if (k.group > 1) {
        // The first internal sample has to arrive after a full new group. If reset kept the old
        // position, it would come at i = 0.
        EXPECT_EQ(count, (i % k.group == k.group - 1) ? 1u : 0u) << i;
      }
      // 300 zeros outlast the longest latency, so leftover history would have time to reach the
      // output.
      ASSERT_EQ(r.pull(buf), 0.0f) << i;
    }
  }
}

TEST(Resampler, PushAndPullDoNotAllocate) {
  for (const KindCase& k : kKinds) {
    SCOPED_TRACE(k.name);
    Resampler r(k.factor, k.decimation);
    std::array<float, 4> buf{};
    // Created after the resampler, whose construction may allocate its rings. The count then
    // covers push, pull and reset, which have to work without the heap.
    testsupport::AllocCounter counter;
    for (int i = 0; i < 1000; ++i) {
      r.push(static_cast<float>(i % 7), buf);
      r.pull(buf);
    }
    r.reset();
    EXPECT_EQ(counter.count(), 0u);
  }
}

}  // namespace
