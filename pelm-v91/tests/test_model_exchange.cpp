/*
 * Checks how a board swaps its corrector model while it plays. A request goes out for new
 * settings, the answer is installed with a crossfade, an answer that comes during a crossfade is
 * parked, and a replaced model moves to a retired list from which the caller takes it. In
 * real-time mode the request is returned to the caller; in offline mode request_model calls the
 * builder itself. Most tests tell models apart by their direct gain d, while bands(g) only labels
 * the settings and has no tie to the filter's response.
 */
#include "pelm-v91/src/lib/model_exchange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "solver/src/modal/state_space.h"

namespace pelm {
namespace {

using solver::ModalFilter;

// A three-state filter with a complex pair and a real pole; `gain` scales its output.
ModalFilter rich_filter(double gain) {
  // The poles are 0.9 ± 0.1i and 0.5. The gain scales only c and d, so two of these filters fed
  // the same input go through the same states whatever their gain, and a state handed from one to
  // the other can be compared directly.
  solver::StateSpace ss;
  ss.n = 3;
  ss.a = {0.9, 0.1, 0.0, -0.1, 0.9, 0.0, 0.0, 0.0, 0.5};
  ss.b = {1.0, 0.0, 1.0};
  ss.c = {0.5 * gain, 0.2 * gain, 1.0 * gain};
  ss.x0 = {0.0, 0.0, 0.0};
  ss.d = 0.3 * gain;
  base::Result<ModalFilter> f = solver::build_modal_filter(ss, 0.0);
  if (!f.ok()) ADD_FAILURE() << f.error();
  return std::move(f).take();
}

// y = d·u with `n` unobservable states.
ModalFilter direct_filter(double d, std::size_t n = 2) {
  solver::StateSpace ss;
  ss.n = n;
  ss.a.assign(n * n, 0.0);
  // The diagonal gives distinct real poles: 0.5, 0.25 and about 0.167 for n = 3. With c at zero
  // they never reach the output, so each output sample shows d alone.
  for (std::size_t i = 0; i < n; ++i) ss.a[i * n + i] = 0.5 / static_cast<double>(i + 1);
  ss.b.assign(n, 1.0);
  ss.c.assign(n, 0.0);
  ss.x0.assign(n, 0.0);
  ss.d = d;
  base::Result<ModalFilter> f = solver::build_modal_filter(ss, 0.0);
  if (!f.ok()) ADD_FAILURE() << f.error();
  return std::move(f).take();
}

BandSettings bands(float g) {
  BandSettings s;
  s.gains[15] = g;
  return s;
}

// A new exchange starts offline, so the mode has to be switched before a test can see requests
// returned instead of built.
ModelExchange realtime(ModalFilter m, double rate = 48000.0) {
  ModelExchange x(std::move(m), bands(0.0f), rate);
  x.set_offline(false);
  return x;
}

// Depends on k alone, so two filters stepped over the same indices receive identical input.
double input(int k) { return std::sin(0.05 * k) + 0.3 * std::cos(0.31 * k); }

TEST(ModelExchange, InstalledModelContinuesFromTheOldState) {
  // The same model installed mid-signal: the output never leaves that of the unswapped model.
  ModelExchange x = realtime(rich_filter(1.0));
  ModalFilter reference = rich_filter(1.0);
  for (int k = 0; k < 200; ++k) ASSERT_NEAR(x.step(input(k)), reference.step(input(k)), 1e-12);
  EXPECT_FALSE(x.install_model(bands(1.0f), rich_filter(1.0)).has_value());
  ASSERT_TRUE(x.outgoing.has_value());
  // The fade lasts 720 samples at 48 kHz, from 200 to 919, so the loop covers all of it and 280
  // samples of the new model alone.
  for (int k = 200; k < 1200; ++k) {
    const double u = input(k);
    ASSERT_NEAR(x.step(u), reference.step(u), 1e-9) << k;
  }
  EXPECT_EQ(x.outgoing_left, 0u);
}

TEST(ModelExchange, ADifferentModelTakesOverTheFullState) {
  ModelExchange x = realtime(rich_filter(1.0));
  for (int k = 0; k < 100; ++k) (void)x.step(input(k));
  std::vector<double> old_state(3), scratch(3), new_state(3);
  x.corrector.export_state(old_state, scratch);
  (void)x.install_model(bands(2.0f), rich_filter(2.0));
  x.corrector.export_state(new_state, scratch);
  // The new model takes over the state in coordinates that both models share; starting from zero
  // state would put a transient into the fade.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(new_state[i], old_state[i], 1e-12);
  // First sample of the crossfade: the old model alone (weight 1).
  ModelExchange y = realtime(rich_filter(1.0));
  for (int k = 0; k < 100; ++k) (void)y.step(input(k));
  EXPECT_NEAR(x.step(input(100)), y.step(input(100)), 1e-12);
}

TEST(ModelExchange, CrossfadeIsLinearOver15Milliseconds) {
  struct Case {
    double rate;
    std::uint64_t len;
  };
  // The length is 15 ms of samples with the fraction dropped: 0.015 × 44100 = 661.5 gives 661.
  const Case cases[] = {{44100.0, 661}, {48000.0, 720}, {96000.0, 1440}, {192000.0, 2880}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    ModelExchange x = realtime(direct_filter(1.0), c.rate);
    EXPECT_EQ(x.model_fade_len, c.len);
    (void)x.install_model(bands(3.0f), direct_filter(3.0));
    EXPECT_EQ(x.outgoing_left, c.len);
    for (std::uint64_t k = 0; k < c.len; ++k) {
      // The old model's weight falls from 1 to 1/len. At 48 kHz and k = 360 it is 0.5, so the
      // output is 3 × 0.5 + 1 × 0.5 = 2.
      const double w = static_cast<double>(c.len - k) / static_cast<double>(c.len);
      ASSERT_NEAR(x.step(1.0), 3.0 * (1.0 - w) + 1.0 * w, 1e-12) << k;
    }
    EXPECT_EQ(x.outgoing_left, 0u);
    EXPECT_DOUBLE_EQ(x.step(1.0), 3.0);
  }
  // A rate that is negative or not a number gives a length of zero instead of a meaningless
  // conversion to an unsigned count.
  EXPECT_EQ(model_fade_len_for(-1.0), 0u);
  EXPECT_EQ(model_fade_len_for(std::nan("")), 0u);
}

// Steps to the end of the fade without starting a block, so each test chooses for itself when the
// faded model is collected.
void finish_fade(ModelExchange& x) {
  while (x.outgoing_left > 0) (void)x.step(0.0);
}

TEST(ModelExchange, FadedModelIsRetiredAtTheNextBlockStart) {
  ModelExchange x = realtime(direct_filter(1.0));
  (void)x.install_model(bands(1.0f), direct_filter(2.0));
  x.begin_block();  // still fading
  EXPECT_TRUE(x.outgoing.has_value());
  EXPECT_TRUE(x.retired.empty());
  finish_fade(x);
  // No block start comes in between: once the fade has run out, the old model can be taken
  // straight away.
  std::optional<ModalFilter> r = x.take_retired();
  ASSERT_TRUE(r.has_value());
  EXPECT_DOUBLE_EQ(r->d, 1.0);
  EXPECT_FALSE(x.outgoing.has_value());
  // Each retired model is handed out once.
  EXPECT_FALSE(x.take_retired().has_value());
}

TEST(ModelExchange, ArrivalsDuringACrossfadeAreParkedAndTheLatestWins) {
  ModelExchange x = realtime(direct_filter(1.0));
  (void)x.install_model(bands(1.0f), direct_filter(2.0));
  // The fade from 1.0 to 2.0 is still running, so this model is parked. Nothing is displaced and
  // nothing comes back.
  EXPECT_FALSE(x.install_model(bands(2.0f), direct_filter(3.0)).has_value());
  // There is one parking place. The newer model takes it, and the older parked one returns to the
  // caller, who then owns it.
  std::optional<ModalFilter> dropped = x.install_model(bands(3.0f), direct_filter(4.0));
  ASSERT_TRUE(dropped.has_value());
  EXPECT_DOUBLE_EQ(dropped->d, 3.0);
  EXPECT_TRUE(x.current_settings == bands(1.0f));
  // Parked settings are not asked for again.
  EXPECT_FALSE(x.request_model(bands(3.0f), [](const ModelRequest&) -> base::Result<ModalFilter> {
                  return base::err("unused");
                }).has_value());
  finish_fade(x);
  // This one call retires the faded model 1.0, installs the parked model 4.0 and starts a full new
  // fade, with 2.0 now the outgoing model.
  x.begin_block();
  EXPECT_TRUE(x.current_settings == bands(3.0f));
  EXPECT_DOUBLE_EQ(x.corrector.d, 4.0);
  EXPECT_EQ(x.outgoing_left, x.model_fade_len);
  ASSERT_EQ(x.retired.size(), 1u);  // the first outgoing model
  EXPECT_DOUBLE_EQ(x.retired[0].d, 1.0);
}

TEST(ModelExchange, ModelOfAnotherDimensionCountsAsFailed) {
  ModelExchange x = realtime(direct_filter(1.0, 2));
  const auto none = [](const ModelRequest&) -> base::Result<ModalFilter> { return base::err("unused"); };
  // Puts the settings in the pending state first, so that the test can see the rejected answer
  // clear them.
  ASSERT_TRUE(x.request_model(bands(5.0f), none).has_value());
  // A state of two values cannot be carried into a filter of three. The model goes back to the
  // caller and the running one stays.
  std::optional<ModalFilter> back = x.install_model(bands(5.0f), direct_filter(7.0, 3));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->n, 3u);
  EXPECT_DOUBLE_EQ(x.corrector.d, 1.0);
  EXPECT_FALSE(x.pending_settings.has_value());
  ASSERT_TRUE(x.failed_settings.has_value());
  EXPECT_TRUE(*x.failed_settings == bands(5.0f));
}

TEST(ModelExchange, RequestsInRealTimeRendering) {
  ModelExchange x = realtime(direct_filter(1.0));
  // In real-time mode the builder passed in is not used; it only fills the parameter.
  const auto none = [](const ModelRequest&) -> base::Result<ModalFilter> { return base::err("unused"); };
  EXPECT_FALSE(x.request_model(bands(0.0f), none).has_value()) << "current settings";
  std::optional<ModelRequest> r = x.request_model(bands(4.0f), none);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE((*r == ModelRequest{48000.0, bands(4.0f)}));
  // While a request is pending, even different settings wait. The caller has to ask again after
  // the answer.
  EXPECT_FALSE(x.request_model(bands(5.0f), none).has_value()) << "one request in flight";
  EXPECT_TRUE(x.pending_matches(*r));
  // The rate belongs to the match, so an answer built for another rate is not taken for this one.
  EXPECT_FALSE(x.pending_matches(ModelRequest{96000.0, bands(4.0f)}));
  x.model_failed(bands(4.0f));
  EXPECT_FALSE(x.pending_settings.has_value());
  // Without the memory of the last failure, the same hopeless build would be requested over and
  // over.
  EXPECT_FALSE(x.request_model(bands(4.0f), none).has_value()) << "last failure";
  ASSERT_TRUE(x.request_model(bands(5.0f), none).has_value());
  (void)x.install_model(bands(5.0f), direct_filter(2.0));
  EXPECT_FALSE(x.failed_settings.has_value()) << "an install clears the failure";
  EXPECT_FALSE(x.pending_settings.has_value());
}

TEST(ModelExchange, LostRequestIsAskedForAgain) {
  // A request that never reached the worker must not block the board for good.
  ModelExchange x = realtime(direct_filter(1.0));
  const auto none = [](const ModelRequest&) -> base::Result<ModalFilter> { return base::err("unused"); };
  const std::optional<ModelRequest> r = x.request_model(bands(4.0f), none);
  ASSERT_TRUE(r.has_value());
  // A loss report for other settings must leave the pending request alone.
  x.request_lost(ModelRequest{48000.0, bands(9.0f)});  // not the pending one
  EXPECT_TRUE(x.pending_settings.has_value());
  x.request_lost(*r);
  EXPECT_FALSE(x.pending_settings.has_value());
  // A lost request is not a failed build. Marking it as failed would block these settings, as in
  // the test above.
  EXPECT_FALSE(x.failed_settings.has_value());
  EXPECT_TRUE(x.request_model(bands(4.0f), none).has_value());
}

TEST(ModelExchange, OfflineBuildsAndInstallsOnTheSpot) {
  ModelExchange x(direct_filter(1.0), bands(0.0f), 48000.0);
  ASSERT_TRUE(x.offline);
  std::vector<ModelRequest> built;
  const auto build = [&](const ModelRequest& r) -> base::Result<ModalFilter> {
    built.push_back(r);
    if (r.settings.gains[15] > 10.0f) return base::err("failed");
    return direct_filter(2.0);
  };
  // Nothing is returned because there is nothing left to send: the build and the install have both
  // happened inside the call.
  EXPECT_FALSE(x.request_model(bands(6.0f), build).has_value());
  ASSERT_EQ(built.size(), 1u);
  EXPECT_TRUE((built[0] == ModelRequest{48000.0, bands(6.0f)}));
  EXPECT_TRUE(x.current_settings == bands(6.0f));
  EXPECT_DOUBLE_EQ(x.corrector.d, 2.0);
  // Offline installs crossfade too.
  EXPECT_TRUE(x.outgoing.has_value());
  EXPECT_FALSE(x.pending_settings.has_value());
  EXPECT_FALSE(x.request_model(bands(11.0f), build).has_value());
  ASSERT_TRUE(x.failed_settings.has_value());
  EXPECT_TRUE(*x.failed_settings == bands(11.0f));
  // The failing build was really tried, and it left its settings marked as failed and not as
  // pending.
  EXPECT_EQ(built.size(), 2u);
}

TEST(ModelExchange, RetiredListNeverGrowsPastEight) {
  ModelExchange x = realtime(direct_filter(0.0));
  for (int k = 1; k <= 10; ++k) {
    (void)x.install_model(bands(static_cast<float>(k)), direct_filter(k));
    finish_fade(x);
    x.begin_block();
  }
  EXPECT_EQ(x.retired.size(), kRetiredCapacity);
  // Ten models are retired and none is taken. An unchanged capacity shows that the list did not
  // reallocate.
  EXPECT_EQ(x.retired.capacity(), kRetiredCapacity);
}

TEST(ModelExchange, ResetEndsTheCrossfade) {
  ModelExchange x = realtime(rich_filter(1.0));
  for (int k = 0; k < 50; ++k) (void)x.step(input(k));
  (void)x.install_model(bands(1.0f), rich_filter(2.0));
  (void)x.step(1.0);
  x.reset();
  EXPECT_EQ(x.outgoing_left, 0u);
  // The input is zero, so any state left in either model would show up here.
  EXPECT_DOUBLE_EQ(x.step(0.0), 0.0);  // both models at rest
  x.begin_block();
  EXPECT_FALSE(x.outgoing.has_value());
  // The reset cuts the fade short, yet the old model still passes through the retired list and is
  // not lost.
  EXPECT_EQ(x.retired.size(), 1u);
}

}  // namespace
}  // namespace pelm
