/*
 * Steps the stage one sample at a time and compares its output, mostly bit for bit, with the input
 * delayed by the latency, with a fully wet reference, or with a blend of the two. The reference is
 * built from the same resampler and transformer model, and the blend weight comes from a local
 * smoothstep of the stage's fade counter. The reference carries state, so it has to be stepped
 * once for each sample on which the stage's model runs, and replaced by a new one where the model
 * restarts. Several tests also read the stage's fade, drive and iteration count directly.
 */
#include "pelm-common/src/xfmr/transformer_stage.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "testsupport/alloc_counter.h"
#include "trafo/src/transformer_params.h"

namespace {

using common::TransformerStage;

constexpr double kVolts = 11.233724381389269;
constexpr double kRate = 48000.0;

// The wet path built from its parts: 2× oversampling around the transformer model (set B,
// 2000 ohm source), input and output scaled by the same gain.
struct WetReference {
  common::Resampler r = common::Resampler(2, 1);
  // The model's time step is half a host sample, because it runs on the 2× oversampled signal.
  trafo::TransformerState s = trafo::transformer_state(trafo::transformer_params(true), 1.0 / (2.0 * kRate), 2000.0);
  double g = kVolts;
  // One host sample in, one out. The model's results overwrite buf in place, so pull gets them in
  // the order push delivered the samples. Dividing by g undoes the input scaling, which leaves
  // only the model's own effect on the level.
  float step(float x) {
    std::array<float, 4> buf{};
    const std::uint32_t n = r.push(x, buf);
    for (std::uint32_t i = 0; i < n; ++i) buf[i] = static_cast<float>(trafo::transformer_step(s, buf[i] * g).v_out / g);
    return r.pull(buf);
  }
};

// A pure function of the index, so a test can write the delayed input as signal(t - 30) without a
// buffer and still compare exactly.
float signal(std::size_t i) {
  return static_cast<float>(0.3 * std::sin(0.05 * static_cast<double>(i)) +
                            0.1 * std::sin(0.31 * static_cast<double>(i)));
}

float smoothstep(std::uint32_t fade) {
  const float s = static_cast<float>(fade) / 256.0f;
  return (3.0f - 2.0f * s) * s * s;
}

TEST(TransformerStage, LatencyAndBypassDelay) {
  struct Case {
    double rate;
    std::uint32_t latency;
  };
  const Case cases[] = {{44100.0, 30}, {48000.0, 30}, {149999.0, 30}, {150000.0, 0}, {192000.0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    TransformerStage st(c.rate, kVolts);
    EXPECT_EQ(st.latency(), c.latency);
    const std::uint64_t iterations = st.state.iterations;
    for (std::size_t i = 0; i < 300; ++i) {
      // The guard keeps the unsigned i - latency from wrapping. With latency 30, outputs 0 to 29
      // are the empty delay line and output 30 is signal(0).
      const float want = i >= c.latency ? signal(i - c.latency) : 0.0f;
      ASSERT_EQ(st.process_sample(signal(i), false), want) << i;
    }
    EXPECT_EQ(st.state.iterations, iterations);  // the bypassed model never ran
  }
}

// A new stage whose first sample has the switch on skips both the wait and the fade, so it must
// match the reference from sample 0.
TEST(TransformerStage, StartingOnIsFullyWetAtOnce) {
  TransformerStage st(kRate, kVolts);
  WetReference ref;
  for (std::size_t i = 0; i < 500; ++i) ASSERT_EQ(st.process_sample(signal(i), true), ref.step(signal(i))) << i;
  EXPECT_EQ(st.fade, 256u);
  EXPECT_EQ(st.state.failures, 0u);
}

// The wait is 2·30 = 60 samples, k = 0 to 59. The fade then rises by one per sample from 1 at k =
// 60 to 256 at k = 60 + 255 = 315.
TEST(TransformerStage, SwitchingOnWaitsTwiceTheLatencyThenBlendsOver256Samples) {
  TransformerStage st(kRate, kVolts);
  std::size_t t = 0;
  for (; t < 100; ++t) st.process_sample(signal(t), false);
  WetReference ref;  // the model restarts on the first sample with the switch on
  struct Mark {
    std::size_t k;
    std::uint32_t fade;
  };
  // Must stay sorted by k: next_mark advances only on a match, so a mark out of order would block
  // those after it. The check after the loop proves that each one was reached.
  const Mark marks[] = {{0, 0}, {59, 0}, {60, 1}, {187, 128}, {314, 255}, {315, 256}, {400, 256}};
  std::size_t next_mark = 0;
  for (std::size_t k = 0; k <= 400; ++k, ++t) {
    const float wet = ref.step(signal(t));
    const float delayed = signal(t - 30);
    const float out = st.process_sample(signal(t), true);
    if (k < 60) {
      ASSERT_EQ(out, delayed) << k;
    } else if (k >= 315) {
      ASSERT_EQ(out, wet) << k;
    } else {
      const float w = smoothstep(static_cast<std::uint32_t>(k - 59));
      ASSERT_EQ(out, w * (wet - delayed) + delayed) << k;
    }
    if (next_mark < std::size(marks) && marks[next_mark].k == k) {
      EXPECT_EQ(st.fade, marks[next_mark].fade) << k;
      if (st.fade == 128) {
        EXPECT_EQ(smoothstep(st.fade), 0.5f);
      }
      ++next_mark;
    }
  }
  EXPECT_EQ(next_mark, std::size(marks));
}

// The fade falls from 256 to 255 on the first sample with the switch off and reaches 0 on the
// 256th, where the output already equals the delayed input.
TEST(TransformerStage, SwitchingOffRunsTheModelToTheEndOfTheFade) {
  TransformerStage st(kRate, kVolts);
  WetReference ref;
  std::size_t t = 0;
  for (; t < 400; ++t) ASSERT_EQ(st.process_sample(signal(t), true), ref.step(signal(t)));
  for (std::uint32_t j = 0; j < 256; ++j, ++t) {
    const std::uint64_t before = st.state.iterations;
    const float wet = ref.step(signal(t));
    const float delayed = signal(t - 30);
    const float out = st.process_sample(signal(t), false);
    ASSERT_GT(st.state.iterations, before) << j;  // still running
    ASSERT_EQ(st.fade, 255 - j);
    ASSERT_EQ(out, smoothstep(st.fade) * (wet - delayed) + delayed) << j;
  }
  // The sample on which the fade reached 0 ran the model with w = 0.
  EXPECT_EQ(st.active, 1u);
  const std::uint64_t stopped_at = st.state.iterations;
  for (int j = 0; j < 50; ++j, ++t) ASSERT_EQ(st.process_sample(signal(t), false), signal(t - 30));
  EXPECT_EQ(st.active, 0u);
  EXPECT_EQ(st.state.iterations, stopped_at);

  // On again after a full stop: a demagnetised core, and the 60-sample wait once more.
  WetReference fresh;
  // The 61st sample is the first blended one, at fade 1. It matches only a new reference, since
  // the old one still holds the magnetisation from before the stop.
  for (int k = 0; k < 61; ++k, ++t) {
    const float wet = fresh.step(signal(t));
    const float out = st.process_sample(signal(t), true);
    if (k < 60) {
      ASSERT_EQ(out, signal(t - 30)) << k;
    } else {
      EXPECT_EQ(out, smoothstep(1) * (wet - signal(t - 30)) + signal(t - 30));
    }
  }
}

// After 100 samples off the fade is 256 - 100 = 156. Switching on again counts up from there with
// no wait, and the same reference goes on matching, which shows that the model was not restarted.
TEST(TransformerStage, SwitchingBackOnDuringTheFadeOutKeepsTheModelRunning) {
  TransformerStage st(kRate, kVolts);
  WetReference ref;
  std::size_t t = 0;
  for (; t < 400; ++t) {
    st.process_sample(signal(t), true);
    ref.step(signal(t));
  }
  for (int j = 0; j < 100; ++j, ++t) {
    st.process_sample(signal(t), false);
    ref.step(signal(t));
  }
  ASSERT_EQ(st.fade, 156u);
  for (std::uint32_t j = 1; j <= 100; ++j, ++t) {
    const float wet = ref.step(signal(t));
    const float out = st.process_sample(signal(t), true);
    ASSERT_EQ(st.fade, std::min(156 + j, 256u));
    ASSERT_EQ(out, smoothstep(st.fade) * (wet - signal(t - 30)) + signal(t - 30)) << j;
  }
}

TEST(TransformerStage, ResetWithTheSwitchOnIsFullyWetFromTheFirstSample) {
  TransformerStage st(kRate, kVolts);
  // The switch is on from t = 101, so the last sample is k = 198 of the switch-on sequence and the
  // fade stands at 198 - 59 = 139. The reset therefore interrupts a blend.
  for (std::size_t t = 0; t < 300; ++t) st.process_sample(signal(t), t > 100);
  st.drive_target = common::xsat_drive(3);
  st.reset();
  EXPECT_EQ(st.drive, st.drive_target);
  WetReference ref;
  // The reset has already moved the drive to its target, so a constant gain describes the whole
  // run.
  ref.g = kVolts * st.drive_target;
  for (std::size_t t = 0; t < 100; ++t) ASSERT_EQ(st.process_sample(signal(t), true), ref.step(signal(t))) << t;
  EXPECT_EQ(st.fade, 256u);
}

TEST(TransformerStage, XsatChoices) {
  struct Case {
    std::uint32_t index;
    double db;
  };
  // An index past the last choice gives -12 dB, the same as index 0.
  const Case cases[] = {{0, -12.0}, {1, 0.0}, {2, 6.0}, {3, 12.0}, {4, 18.0}, {5, -12.0}, {1000, -12.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_NEAR(common::xsat_drive(c.index), std::pow(10.0, c.db / 20.0), 1e-15);
  }
  EXPECT_NEAR(common::xsat_drive(2), 1.9953, 1e-4);
}

TEST(TransformerStage, DriveGlidesWithTwentyMillisecondsOnlyWhileRunningAndSnaps) {
  TransformerStage st(kRate, kVolts);
  st.drive_target = common::xsat_drive(2);
  for (int i = 0; i < 1000; ++i) st.process_sample(signal(i), false);
  EXPECT_EQ(st.drive, 1.0);  // a bypassed stage keeps its drive

  const double start = st.drive;
  // 960 samples are 20 ms at 48 kHz. The drive has to glide through the 60-sample wait as well:
  // 900 samples of glide would leave e^-0.9375 = 0.392 of the step instead of 0.368.
  for (int i = 0; i < 960; ++i) st.process_sample(signal(i), true);
  // One pole: the remaining distance after 20 ms is e^-1 of the step.
  EXPECT_NEAR((st.drive - st.drive_target) / (start - st.drive_target), std::exp(-1.0), 1e-4);

  std::vector<double> gap{std::fabs(st.drive - st.drive_target)};
  for (int i = 0; i < 48000 && st.drive != st.drive_target; ++i) {
    st.process_sample(signal(i), true);
    gap.push_back(std::fabs(st.drive - st.drive_target));
  }
  ASSERT_EQ(st.drive, st.drive_target);
  ASSERT_GE(gap.size(), 3u);
  // Glided to within 1e-6, then snapped on the next sample.
  EXPECT_LT(gap[gap.size() - 2], 1e-6);
  // The last entry of gap is 0, the snapped sample, so the one before it is the only glided
  // distance below 1e-6.
  EXPECT_GE(gap[gap.size() - 3], 1e-6);
}

// RMS gain in dB of the stage, fully wet, for a sine of amplitude amp at freq.
double stage_gain_db(std::uint32_t xsat, double amp, double freq) {
  TransformerStage st(kRate, kVolts);
  st.drive_target = common::xsat_drive(xsat);
  st.reset();
  // 0.2 s for the start-up transient to die down, then one second, which holds whole cycles of
  // both 20 Hz and 1 kHz.
  const std::size_t settle = 9600, len = 48000;
  double in = 0.0, out = 0.0;
  for (std::size_t i = 0; i < settle + len; ++i) {
    const float x = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / kRate));
    const float y = st.process_sample(x, true);
    if (i >= settle) {
      in += static_cast<double>(x) * x;
      out += static_cast<double>(y) * y;
    }
  }
  return 10.0 * std::log10(out / in);
}

TEST(TransformerStage, DriveKeepsSmallSignalsAndSaturatesLargeOnes) {
  // 1 kHz at -60 dBFS: the model is close to linear, the drive cancels out.
  const double quiet_0 = stage_gain_db(1, 0.001, 1000.0);
  const double quiet_18 = stage_gain_db(4, 0.001, 1000.0);
  EXPECT_NEAR(quiet_0, -1.44, 0.05);
  EXPECT_NEAR(quiet_18, quiet_0, 0.02);
  // 20 Hz at -6 dBFS: +18 dB of drive pushes the core into saturation, 0 dB does not.
  const double loud_0 = stage_gain_db(1, 0.5, 20.0);
  const double loud_18 = stage_gain_db(4, 0.5, 20.0);
  EXPECT_GT(loud_0, -3.0);
  EXPECT_LT(loud_18, loud_0 - 1.0);
}

TEST(TransformerStage, NonFiniteInputReachesTheModelAsZero) {
  TransformerStage st(kRate, kVolts);
  for (int i = 0; i < 400; ++i) st.process_sample(signal(i), true);
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    const float y = st.process_sample(bad, true);
    EXPECT_TRUE(std::isfinite(y));
  }
  // A NaN that got into the model's recursive state would stay there, so later output is checked
  // too.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(std::isfinite(st.process_sample(signal(i), true)));
  EXPECT_TRUE(std::isfinite(st.state.h));
  EXPECT_TRUE(std::isfinite(st.state.v_out));
}

TEST(TransformerStage, ProcessDoesNotAllocate) {
  TransformerStage st(kRate, kVolts);
  testsupport::AllocCounter counter;
  // Toggles every 500 samples, longer than the 60 + 256 a switch-on needs, so full stops, restarts
  // and both fades are covered.
  for (int i = 0; i < 2000; ++i) st.process_sample(signal(i), (i / 500) % 2 == 0);
  st.reset();
  EXPECT_EQ(counter.count(), 0u);
}

}  // namespace
