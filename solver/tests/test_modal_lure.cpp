/*
 * Runs a linear modal model whose extra inputs are fed back through tanh curves, with the channel
 * values solved by Newton iteration for each sample. The tests build a small probe system, create
 * the solver from it and drive it through process. They compare it with the bare model when there
 * are no channels, and with an independent bisection when there is one. The rest cover refused
 * shapes, a singular Newton matrix, state export and import, allocation and fatal misuse.
 */
#include "solver/src/modal_mimo/modal_lure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "solver/tests/mimo_fixtures.h"
#include "testsupport/alloc_counter.h"

namespace {

using namespace solver;

// A probe of two states, one external input and `channels` channels: outputs are one external
// output, then per channel the two outputs whose difference is its signal (the second of the
// pair reads only the rest level, so the signal is the first one minus that level).
StateSpaceMimo probe(std::size_t channels, double d_fb, std::uint64_t seed) {
  // Output row 0 is the external one; channel w owns rows 1 + 2w and 2 + 2w and input column 1 +
  // w. For w = 1 these are rows 3 and 4 and column 2. The matrices are stored row by row, n
  // entries per row in c and m in d.
  std::mt19937_64 rng(seed);
  StateSpaceMimo ss = mimo_test::synthetic({{0.9, 0.0, 1, 1}, {0.5, 0.0, 1, 1}}, 1 + channels, 1 + 2 * channels, false,
                                           rng);
  for (std::size_t w = 0; w < channels; ++w) {
    const std::size_t lo = 2 + 2 * w;
    for (std::size_t k = 0; k < ss.n; ++k) ss.c[lo * ss.n + k] = 0.0;
    for (std::size_t j = 0; j < ss.m; ++j) ss.d[lo * ss.m + j] = 0.0;
    // Direct part of the channel signals: the external input, and d_fb from its own input.
    for (std::size_t j = 1; j < ss.m; ++j) ss.d[(lo - 1) * ss.m + j] = j == 1 + w ? d_fb : 0.0;
    ss.d[(lo - 1) * ss.m] = 1.0;
  }
  return ss;
}

// The slope grows from gain·(1 − depth) at zero to gain far out. With gain 0.5, scale 0.1 and
// depth 0.5 it runs from 0.25 to 0.5.
double curve(const LureParams& q, double e) { return q.gain * (e - q.depth * q.scale * std::tanh(e / q.scale)); }

TEST(ModalLure, ProbeOfTheWrongShapeIsRefused) {
  const std::vector<LureParams> two(2, LureParams{0.5, 0.1, 0.5});
  struct Case {
    const char* name;
    std::size_t inputs, outputs;
  };
  // With one external input and two channels the probe must have exactly 3 inputs and at least 4
  // outputs. The first two cases have enough outputs and the third has the right inputs, so each
  // breaks one condition.
  const Case cases[] = {{"one input too many", 4, 5}, {"one input too few", 2, 5}, {"fewer than 2K outputs", 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 rng(1);
    const StateSpaceMimo ss = mimo_test::synthetic({{0.5, 0.0, 1, 1}}, c.inputs, c.outputs, false, rng);
    auto built = ModalLure::create(ss, 1, two);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error(), "ModalLure: rozmer sondy nesedí");
  }
}

TEST(ModalLure, WithoutChannelsItIsItsModalModel) {
  std::mt19937_64 rng(9);
  const StateSpaceMimo ss = mimo_test::synthetic({{0.9, 0.0, 1, 1}, {0.4, 0.5, 1, 1, 1, 1}}, 2, 3, true, rng);
  auto lure = ModalLure::create(ss, 2, {});
  ASSERT_TRUE(lure.ok()) << lure.error();
  // A second model from the same state space, stepped by hand beside the solver. Equality is
  // exact, so process may not add any arithmetic of its own when there are no channels.
  ModalModel mm = build_modal_model(ss).value();
  std::vector<double> got(3), want(3);
  for (int k = 0; k < 64; ++k) {
    const std::vector<double> u = mimo_test::random_list(rng, 2);
    lure->process(u, got);
    // Outputs come before advance because y[k] reads the state that u[k] has not yet changed.
    mm.outputs(u, want);
    mm.advance(u);
    ASSERT_EQ(got, want) << "sample " << k;
  }
  // A sample counts as one iteration even with nothing to solve: 64 samples, 64 in total, at most
  // 1 each.
  EXPECT_EQ(lure->total_iterations, 64u);
  EXPECT_EQ(lure->max_iterations, 1u);
}

TEST(ModalLure, ChannelsAtRestGiveNothing) {
  const std::vector<LureParams> params = {{0.5, 0.1, 0.5}, {2.0, 0.3, 0.9}};
  StateSpaceMimo ss = probe(2, -0.4, 4);
  auto lure = ModalLure::create(ss, 1, params);
  ASSERT_TRUE(lure.ok()) << lure.error();
  const double in[1] = {0.0};
  double out[1];
  for (int k = 0; k < 10; ++k) {
    lure->process(in, out);
    EXPECT_EQ(out[0], ss.y0[0]);
    // A channel feeds back only its curve's departure from the tangent at the rest signal, and
    // that is zero at rest whatever the rest level. Exact equality holds because no rounding
    // enters.
    EXPECT_EQ(lure->fb, std::vector<double>(2, 0.0));
  }
}

TEST(ModalLure, ChannelFollowsTheClosedLoopOfItsProbe) {
  // Reference: the probe's own recursion with the channel input solved per sample by
  // bisection (fb - f(e(fb)) rises strictly, as the loop gain stays below 1).
  const LureParams q{0.5, 0.1, 0.5};
  const StateSpaceMimo ss = probe(1, -0.8, 7);
  auto built = ModalLure::create(ss, 1, std::vector<LureParams>{q});
  ASSERT_TRUE(built.ok()) << built.error();
  ModalLure lure = std::move(built).take();
  const double e0 = ss.y0[1] - ss.y0[2];
  const auto f = [&](double e) {
    // The tangent's slope is the derivative of the curve at e0. Subtracting it leaves the
    // nonlinear remainder, as the linear part is already in the probe.
    const double t = std::tanh(e0 / q.scale);
    return curve(q, e) - curve(q, e0) - q.gain * (1.0 - (1.0 - t * t) * q.depth) * (e - e0);
  };
  std::vector<double> delta(ss.n, 0.0);
  double err = 0.0, swing = 0.0;
  for (int k = 0; k < 400; ++k) {
    // Through the direct part the signal reaches about 15 times the scale, so the run passes
    // through both the bend of the curve and its straight ends. There are 8 periods in 400
    // samples.
    const double u = 1.5 * std::sin(2.0 * 3.141592653589793 * k / 50.0);
    // Channel signal and outputs of the probe for input (u, fb).
    const auto probe_out = [&](double fb, std::size_t row) {
      // Builds on the deviation from rest, so the rest output is added first. The factor 2 is the
      // probe's input count: external, then channel.
      double s = ss.y0[row];
      for (std::size_t i = 0; i < ss.n; ++i) s += ss.c[row * ss.n + i] * delta[i];
      return s + ss.d[row * 2] * u + ss.d[row * 2 + 1] * fb;
    };
    double lo = -10.0, hi = 10.0;
    // A positive difference at mid means that the root lies below, so hi moves down. The slopes of
    // the curve differ by at most 0.25, which with d_fb = -0.8 bounds the loop gain by 0.2 and
    // keeps the root unique.
    for (int it = 0; it < 200; ++it) {
      const double mid = 0.5 * (lo + hi);
      (mid - f(probe_out(mid, 1) - probe_out(mid, 2)) > 0.0 ? hi : lo) = mid;
    }
    const double fb = 0.5 * (lo + hi);
    // Taken before delta moves on, as the output belongs to the old state.
    const double want = probe_out(fb, 0);
    // A separate vector, because each row reads the whole old delta.
    std::vector<double> next(ss.n);
    for (std::size_t r = 0; r < ss.n; ++r) {
      next[r] = ss.b[r * 2] * u + ss.b[r * 2 + 1] * fb;
      for (std::size_t i = 0; i < ss.n; ++i) next[r] += ss.a[r * ss.n + i] * delta[i];
    }
    delta = next;
    const double in[1] = {u};
    double out[1];
    lure.process(in, out);
    err = std::max(err, std::fabs(out[0] - want));
    swing = std::max(swing, std::fabs(fb));
  }
  EXPECT_GT(swing, 0.02);  // the channel works
  EXPECT_LE(err, 1e-9);
  EXPECT_LE(lure.max_iterations, 10u);
  // More than one iteration shows that the solver really had a nonlinear equation to solve.
  EXPECT_GT(lure.max_iterations, 1u);
}

TEST(ModalLure, SingularNewtonMatrixKeepsTheLastChannelValue) {
  // gain 1, depth 0.5, e0 = 0: beyond |e| = 20 scale the curve's slope is 0.5 above the
  // tangent's, and with D_fb = 2 the Newton matrix 1 - D_fb f'(e) is exactly 0.
  const StateSpaceMimo ss = probe(1, 2.0, 3);
  StateSpaceMimo at_zero = ss;
  // Equal rest levels make e0 = 0, where the tangent slope is 1·(1 − 0.5) = 0.5.
  at_zero.y0[1] = at_zero.y0[2];
  for (std::size_t k = 0; k < ss.n; ++k) at_zero.c[ss.n + k] = 0.0;  // the signal is the input alone
  auto built = ModalLure::create(at_zero, 1, std::vector<LureParams>{{1.0, 1e-3, 0.5}});
  ASSERT_TRUE(built.ok()) << built.error();
  ModalLure lure = std::move(built).take();
  // The signal is 1, a thousand scales out, where tanh is exactly 1 in double and the slope is 1.
  // The remainder's slope is then 0.5, and 1 − 2·0.5 = 0.
  const double in[1] = {1.0};
  double out[1];
  for (int k = 0; k < 3; ++k) {
    lure.process(in, out);
    EXPECT_TRUE(std::isfinite(out[0])) << "sample " << k;
    // The channel value before the first sample is 0, so keeping the last one means 0 throughout.
    EXPECT_EQ(lure.fb[0], 0.0);
  }
}

TEST(ModalLure, ImportAfterExportRestoresTheModesAndClearsTheChannels) {
  const StateSpaceMimo ss = probe(2, -0.4, 5);
  ModalLure lure = ModalLure::create(ss, 1, std::vector<LureParams>(2, {0.5, 0.1, 0.5})).value();
  double out[1];
  for (int k = 0; k < 20; ++k) {
    const double in[1] = {k % 2 ? 1.0 : -1.0};
    lure.process(in, out);
  }
  // Otherwise the zeros checked after the import would prove nothing.
  ASSERT_NE(lure.fb[0], 0.0);
  const std::vector<double> real = lure.model.real_state;
  std::vector<double> x(ss.n), scratch(ss.n);
  lure.export_state(x, scratch);
  lure.import_state(x, scratch);
  // Close and not equal, since the state goes out to the full coordinates and back again. The
  // probe has two real poles, so this list is its whole modal state.
  for (std::size_t i = 0; i < real.size(); ++i) EXPECT_NEAR(lure.model.real_state[i], real[i], 1e-12);
  EXPECT_EQ(lure.fb, std::vector<double>(2, 0.0));
  EXPECT_EQ(lure.fb_prev, std::vector<double>(2, 0.0));
}

TEST(ModalLure, ProcessAllocatesNothing) {
  ModalLure lure = ModalLure::create(probe(2, -0.4, 6), 1, std::vector<LureParams>(2, {0.5, 0.1, 0.5})).value();
  double out[1];
  std::size_t allocations = 0;
  for (int k = 0; k < 100; ++k) {
    const double in[1] = {2.0 * std::sin(0.3 * k)};
    // Counts around process alone; a new counter for each sample keeps the rest of the loop out of
    // the sum.
    testsupport::AllocCounter counter;
    lure.process(in, out);
    allocations += counter.count();
  }
  EXPECT_EQ(allocations, 0u);
}

TEST(ModalLureDeathTest, InputsOrOutputsOfTheWrongCountAreFatal) {
  ModalLure lure = ModalLure::create(probe(1, -0.4, 2), 1, std::vector<LureParams>{{0.5, 0.1, 0.5}}).value();
  const double two[2] = {0.0, 0.0};
  double one[1], none[2];
  EXPECT_DEATH(lure.process(two, one), "input count differs");
  // The span cuts the input to the correct single value, so the call gets past the input check and
  // fails on the two outputs.
  EXPECT_DEATH(lure.process(std::span<const double>(two, 1), none), "output count differs");
}

}  // namespace
