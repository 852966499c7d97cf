/*
 * Runs whole stereo engines on sines, silence and broken samples, and checks rates, latency, gain,
 * ramps, clip reports, recovery and the traffic of model requests. Audio is processed in place, so
 * the tests keep a copy of the input where they compare against it. Engines made with
 * engine_48k(true) work offline and build their models inside the block. Those made with
 * engine_48k(false) hand requests to a callback through update_bands, and the test answers with
 * model_ready or model_failed. In LINK both boards follow the left controls; in STEREO each
 * follows its own.
 */
#include "pelm-v91/src/lib/stereo_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "pelm-v91/tests/engine_fixture.h"
#include "testsupport/alloc_counter.h"

namespace pelm {
namespace {

constexpr std::size_t kBand1k = 15;  // band 16: 1 kHz

TEST(StereoEngine, RatesAndLatenciesForEveryHostRateAndChoice) {
  struct Case {
    double host;
    std::uint8_t choice;
    std::uint8_t factor;
    std::uint8_t decimation;
    double internal;
    std::uint32_t latency;  // resampler + transformer stage
  };
  // The internal rate is host × factor / decimation: 96000 × 1 / 2 = 48000 for choice 1, with a
  // latency of 61 + 30 = 91. The rows at 176.4 and 192 kHz have no 30 samples for the transformer
  // stage.
  const Case cases[] = {
      {44100.0, 1, 1, 1, 44100.0, 0 + 30},  {44100.0, 2, 2, 1, 88200.0, 30 + 30}, {44100.0, 4, 4, 1, 176400.0, 36 + 30},
      {48000.0, 1, 1, 1, 48000.0, 0 + 30},  {48000.0, 2, 2, 1, 96000.0, 30 + 30}, {48000.0, 4, 4, 1, 192000.0, 36 + 30},
      {88200.0, 1, 1, 2, 44100.0, 61 + 30}, {88200.0, 2, 2, 2, 88200.0, 0 + 30},  {88200.0, 4, 4, 2, 176400.0, 30 + 30},
      {96000.0, 1, 1, 2, 48000.0, 61 + 30}, {96000.0, 2, 2, 2, 96000.0, 0 + 30},  {96000.0, 4, 4, 2, 192000.0, 30 + 30},
      {176400.0, 1, 1, 4, 44100.0, 147},    {176400.0, 2, 2, 4, 88200.0, 61},     {176400.0, 4, 4, 4, 176400.0, 0},
      {192000.0, 1, 1, 4, 48000.0, 147},    {192000.0, 2, 2, 4, 96000.0, 61},     {192000.0, 4, 4, 4, 192000.0, 0},
  };
  constexpr std::size_t kCases = std::size(cases);
  // LINK: the right board is built from the left board's controls, whatever its own say.
  TestControls linked;
  // The two boards get different values on purpose, so that a right board built from its own
  // controls would be noticed.
  linked.bands[0].gains[5] = 3.0f;
  linked.levels[0] = 0.7f;
  linked.bands[1].gains[5] = -9.0f;
  linked.bands[1].eq_on = false;
  linked.levels[1] = 0.2f;
  std::vector<std::unique_ptr<StereoEngine>> built(kCases);
  {
    std::vector<std::thread> workers;
    // Four threads share the 18 builds by stride: thread 0 takes 0, 4, 8 and so on. Each writes
    // only its own elements of `built`, so no lock is needed.
    for (std::size_t w = 0; w < 4; ++w) {
      // The index w is captured by value because the loop changes it while the thread may still be
      // starting.
      workers.emplace_back([&, w] {
        for (std::size_t i = w; i < kCases; i += 4)
          built[i] = make_engine(cases[i].host, cases[i].choice, linked, false);
      });
    }
    // All threads must be joined before `built` is read, and before the vector of threads is
    // destroyed.
    for (std::thread& t : workers) t.join();
  }
  for (std::size_t i = 0; i < kCases; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << c.host << " Hz, choice " << int(c.choice));
    const BoardRates r = board_rates(c.host, c.choice);
    EXPECT_EQ(r.factor, c.factor);
    EXPECT_EQ(r.decimation, c.decimation);
    EXPECT_EQ(r.internal_rate, c.internal);
    EXPECT_EQ(effective_oversampling(c.host, c.choice), c.factor);
    ASSERT_NE(built[i], nullptr);
    const StereoEngine& e = *built[i];
    EXPECT_EQ(e.latency(), c.latency);
    EXPECT_EQ(e.boards[1].latency(), c.latency);
    EXPECT_EQ(e.factor, c.choice);
    EXPECT_EQ(e.boards[0].internal_rate, c.internal);
    EXPECT_EQ(e.boards[0].models.model_fade_len, static_cast<std::uint64_t>(0.015 * c.internal));
    // Delaying by N samples takes N + 1 places, since the current sample is stored as well.
    EXPECT_EQ(e.boards[0].dry_ring.size(), c.latency + 1u);
    // The period grows with the host rate, so LEVEL is renewed at a similar interval in time: 32
    // samples at 48 kHz and 128 at 192 kHz both last about 0.67 ms.
    EXPECT_EQ(e.level_period, c.host < 75000.0 ? 32u : c.host < 150000.0 ? 64u : 128u);
    for (const BoardEngine& b : e.boards) {
      EXPECT_TRUE(b.models.current_settings == linked.bands[0]);
      EXPECT_EQ(b.applied_level, 0.7f);
      EXPECT_FALSE(b.models.offline);
    }
  }
}

TEST(StereoEngine, LowRatesAreRaisedOrPassedThrough) {
  struct Case {
    double host;
    std::uint8_t choice;
    std::uint8_t factor;
    double internal;
  };
  // Choice 1 at 32 kHz is raised to factor 2, giving 64 kHz. At 22.05 kHz the internal rate is not
  // a multiple of the host rate; the engine passes such audio through unchanged.
  const Case cases[] = {{32000.0, 1, 2, 64000.0},
                        {32000.0, 2, 2, 64000.0},
                        {32000.0, 4, 4, 128000.0},
                        {40000.0, 1, 2, 80000.0},
                        {22050.0, 1, 2, 96000.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    const BoardRates r = board_rates(c.host, c.choice);
    EXPECT_EQ(r.factor, c.factor);
    EXPECT_EQ(r.internal_rate, c.internal);
  }
}

// Runs channel 0 alone (mono) through the engine in blocks of 512.
void run_mono(StereoEngine& e, TestControls& c, std::vector<float>& x, const ClipIndicators& clips,
              bool leading = true) {
  for (std::size_t at = 0; at < x.size(); at += 512) {
    // The last block may be shorter than 512. Passing one span is what makes the engine run in
    // mono.
    const std::span<float> ch[1] = {std::span<float>(x).subspan(at, std::min<std::size_t>(512, x.size() - at))};
    e.process(c, ch, clips, leading);
  }
}

// This is 50 ms at 48 kHz, longer than the 15 ms model crossfade and the 10 ms POWER ramp. It also
// holds whole periods of the test tones, 50 at 1 kHz and 5 at 100 Hz, so the rms is not skewed by
// a cut period.
constexpr std::size_t kWarm = 2400;

// Gain in dB of the left board for a sine at `freq`, after settling.
double gain_db(StereoEngine& e, TestControls& c, double freq, double amp = 0.1) {
  std::vector<float> x = sine(freq, amp, 2 * kWarm);
  // The engine overwrites x, so the input has to be copied before the run.
  const std::vector<float> in = x;
  run_mono(e, c, x, ClipIndicators{});
  return db(rms(x, kWarm) / rms(in, kWarm));
}

TEST(StereoEngine, BandFadersBoostAndCut) {
  struct Case {
    const char* name;
    float gain;  // band 16 (1 kHz)
    bool eq_on;
    double freq;
    double expected_db;
  };
  // The 100 Hz row shows that the boost stays local to its band, and the last row that the EQ
  // switch overrides a raised fader.
  const Case cases[] = {
      {"flat", 0.0f, true, 1000.0, 0.0},
      {"1 kHz up", 12.0f, true, 1000.0, 12.0},
      {"1 kHz down", -12.0f, true, 1000.0, -12.0},
      {"1 kHz up, heard at 100 Hz", 12.0f, true, 100.0, 0.0},
      {"1 kHz up, EQ off", 12.0f, false, 1000.0, 0.0},
  };
  // One engine serves all rows, so each row also tests the change from the settings before it. The
  // settling time hides the crossfade.
  StereoEngine e = engine_48k(true);
  TestControls c;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    c.bands[0].gains[kBand1k] = k.gain;
    c.bands[0].eq_on = k.eq_on;
    EXPECT_NEAR(gain_db(e, c, k.freq), k.expected_db, 0.25);
    // Offline: the model was built and installed inside the first block.
    EXPECT_TRUE(e.boards[0].models.current_settings == c.bands[0]);
  }
}

TEST(StereoEngine, LevelFollowsTheFaderLaw) {
  // Fader readings of the panel: +13.89 dB at the top, −0.03 dB at 0.55, −7.61 dB at 0.25,
  // −16.35 dB at the bottom; 0 dB at the default position.
  struct Case {
    float level;
    double expected_db;
  };
  const Case cases[] = {{1.0f, 13.89}, {kDefaultLevel, 0.0}, {0.55f, -0.03}, {0.25f, -7.61}, {0.0f, -16.35}};
  StereoEngine e = engine_48k(true);
  TestControls c;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.level);
    c.levels = {k.level, k.level};
    EXPECT_NEAR(gain_db(e, c, 1000.0), k.expected_db, 0.15);
    // The level is stored exactly as given, not rounded to a grid of steps.
    EXPECT_DOUBLE_EQ(e.boards[0].applied_level, static_cast<double>(k.level));
  }
}

TEST(StereoEngine, LevelReapplyNeedsAMoveOf1e4) {
  StereoEngine e = engine_48k(true);
  BoardEngine& b = e.boards[0];
  const double start = b.applied_level;
  // A move of 0.00005 is under the threshold and is ignored, while 0.0002 is over it and is
  // applied in full. This keeps tiny smoother movements from rewriting the network.
  b.set_level(start + 0.00005);
  EXPECT_EQ(b.applied_level, start);
  b.set_level(start + 0.0002);
  EXPECT_EQ(b.applied_level, start + 0.0002);
}

TEST(StereoEngine, LinkCopiesTheLeftBoardStereoKeepsThemApart) {
  StereoEngine e = engine_48k(true);
  TestControls c;
  c.bands[1].gains[kBand1k] = 12.0f;  // the right board's own faders
  const std::vector<float> in = sine(1000.0, 0.1, 2 * kWarm);
  std::vector<float> l(in.begin(), in.begin() + 1024), r = l;
  run(e, c, l, r, ClipIndicators{});
  EXPECT_EQ(l, r) << "LINK: the right board runs the left board's settings";
  // The engine goes on with the same state, so this also covers changing the mode while it runs.
  c.stereo_mode = true;
  l = in;
  r = in;
  run(e, c, l, r, ClipIndicators{});
  EXPECT_NEAR(db(rms(l, kWarm) / rms(in, kWarm)), 0.0, 0.25);
  EXPECT_NEAR(db(rms(r, kWarm) / rms(in, kWarm)), 12.0, 0.25);
}

TEST(StereoEngine, LinkToStereoGlidesTheRightLevelOver50ms) {
  StereoEngine e = engine_48k(true);
  TestControls c;
  c.levels = {kDefaultLevel, 1.0f};
  std::vector<float> l(64, 0.0f), r(64, 0.0f);
  run(e, c, l, r, ClipIndicators{});
  // The ramp stands at 0 in LINK and moves towards 1 in STEREO. It starts at its target, so no
  // glide is heard in the first block.
  EXPECT_EQ(e.link_ramp, 0.0);
  EXPECT_NEAR(e.boards[1].applied_level, kDefaultLevel, 1e-7);
  c.stereo_mode = true;
  l.assign(600, 0.0f);
  r.assign(600, 0.0f);
  run(e, c, l, r, ClipIndicators{});
  // 50 ms are 2400 samples, so 600 samples bring the ramp to 0.25.
  const double step = 1.0 / (0.05 * 48000.0);
  EXPECT_NEAR(e.link_ramp, 600 * step, 1e-9);
  // Last re-apply at the 577th sample of the glide (every 32 samples).
  const double gl = kDefaultLevel;
  // Writes fall on samples 1, 33, 65 and so on; the last within 600 is 1 + 18 × 32 = 577. The
  // applied level therefore lags the ramp, at 577 / 2400 or about 24 % of the way.
  EXPECT_NEAR(e.boards[1].applied_level, gl + (1.0 - gl) * 577 * step, 1e-9);
  EXPECT_NEAR(e.boards[0].applied_level, gl, 1e-7);
}

TEST(StereoEngine, PowerOffGivesTheInputDelayedByTheLatency) {
  StereoEngine e = engine_48k(true);
  TestControls c;
  c.bands[0].gains[kBand1k] = 12.0f;
  c.bands[1] = c.bands[0];
  // The dry path is delayed by the same latency as the processed path, so switching POWER does not
  // shift the audio in time.
  const std::size_t lat = e.latency();
  const std::vector<float> in = sine(1000.0, 0.1, 4000);
  std::vector<float> l = in, r = in;
  run(e, c, l, r, ClipIndicators{});  // on
  c.power_on = false;
  const std::vector<float> in2 = sine(1000.0, 0.1, 2000);
  l = in2;
  r = in2;
  run(e, c, l, r, ClipIndicators{});
  // After 10 ms (480 samples) the output is the dry input, delayed.
  for (std::size_t k = 480; k < in2.size(); ++k) {
    const float dry = k >= lat ? in2[k - lat] : in[in.size() + k - lat];
    // The comparison is exact: once the ramp has ended, no trace of the processed signal may
    // remain.
    ASSERT_EQ(l[k], dry) << k;
  }
  // Halfway through the ramp the output lies between dry and processed.
  const float dry240 = in2[240 - lat];
  // Were POWER switched at once, the output would already equal the dry signal here. The 12 dB
  // boost makes the difference large enough to see.
  EXPECT_GT(std::fabs(l[240] - dry240), 0.01f);
  // From a fresh start with POWER off the ramp starts at its target.
  StereoEngine f = engine_48k(true);
  l = in2;
  r = in2;
  run(f, c, l, r, ClipIndicators{});
  // The first samples are zeros from the empty delay line, and after them comes the exact input.
  for (std::size_t k = 0; k < in2.size(); ++k) ASSERT_EQ(l[k], k >= lat ? in2[k - lat] : 0.0f) << k;
}

TEST(StereoEngine, TransformerChangesTheSoundButNotTheLatency) {
  TestControls c;
  c.xsat_index = 4;  // +18 dB drive
  const std::vector<float> in = sine(60.0, 0.5, 4800);
  // Two fresh engines get the same input and the same drive setting, so the transformer switch is
  // the only difference between them.
  StereoEngine off = engine_48k(true);
  std::vector<float> a = in;
  run_mono(off, c, a, ClipIndicators{});
  StereoEngine on = engine_48k(true);
  c.xfmr_on = true;
  std::vector<float> b = in;
  run_mono(on, c, b, ClipIndicators{});
  EXPECT_EQ(on.latency(), off.latency());
  std::vector<float> diff(in.size());
  // Subtracting sample by sample makes sense only because both latencies are equal; a shift would
  // itself look like a change of sound.
  for (std::size_t k = 0; k < in.size(); ++k) diff[k] = b[k] - a[k];
  EXPECT_GT(rms(diff, kWarm) / rms(a, kWarm), 0.01);
  EXPECT_NEAR(db(rms(b, kWarm) / rms(a, kWarm)), 0.0, 3.0);
}

TEST(StereoEngine, OverloadLightsTheClipIndicator) {
  struct Case {
    const char* name;
    double amp;
    bool power;
    bool leading;
    std::size_t channels;
    float left, right;
  };
  const Case cases[] = {
      {"overload", 4.0, true, true, 2, 1.0f, 1.0f},
      {"normal level", 0.5, true, true, 2, 0.0f, 0.0f},
      {"overload, POWER off", 4.0, false, true, 2, 0.0f, 0.0f},
      {"overload, outgoing engine", 4.0, true, false, 2, 0.0f, 0.0f},
      {"overload, mono", 4.0, true, true, 1, 1.0f, 0.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A fresh engine and fresh indicators for each row keep one row's overload out of the next.
    StereoEngine e = engine_48k(true);
    TestControls c;
    c.power_on = k.power;
    ClipIndicators clips;
    std::vector<float> l = sine(1000.0, k.amp, 1536), r = l;
    if (k.channels == 2) {
      run(e, c, l, r, clips, k.leading);
    } else {
      run_mono(e, c, l, clips, k.leading);
    }
    EXPECT_EQ(clips.load(0), k.left);
    EXPECT_EQ(clips.load(1), k.right);
    // The board's own flag is cleared again by the time processing returns; the report lives on in
    // the shared indicators.
    EXPECT_FALSE(e.boards[0].clipped);
  }
  ClipIndicators shared, copy = shared;
  shared.set_clipped(1);
  // A copy refers to the same indicators as its source. Reading with take also clears the light,
  // whereas load leaves it as it is.
  EXPECT_EQ(copy.take(1), 1.0f);
  EXPECT_EQ(shared.load(1), 0.0f);
}

TEST(StereoEngine, NaNInputLeavesTheOutputFiniteAndPasses) {
  StereoEngine e = engine_48k(true);
  TestControls c;
  std::vector<float> l = sine(1000.0, 0.1, 1024), r = l;
  run(e, c, l, r, ClipIndicators{});
  // The copy carries the complete running state, so both engines continue from the same point and
  // differ only by the two bad samples.
  StereoEngine ref = e;
  std::vector<float> x = sine(1000.0, 0.1, 2048), y = x;
  x[100] = std::numeric_limits<float>::quiet_NaN();
  x[101] = std::numeric_limits<float>::infinity();
  std::vector<float> rx = y, ry = y;
  run(e, c, x, y, ClipIndicators{});
  run(ref, c, rx, ry, ClipIndicators{});
  for (float v : x) ASSERT_TRUE(std::isfinite(v));
  // The right channel must match bit for bit, since a fault on one board may not leak into the
  // other.
  EXPECT_EQ(y, ry) << "the right board is not touched";
  // A few milliseconds on, the left board plays as if nothing had happened.
  for (std::size_t k = 1024; k < x.size(); ++k) ASSERT_NEAR(x[k], rx[k], 1e-4) << k;
}

TEST(StereoEngine, BoardWithANonFiniteNetworkRestartsFromRest) {
  StereoEngine e = engine_48k(true);
  TestControls c;
  std::vector<float> l = sine(1000.0, 4.0, 1024), r = l;
  run(e, c, l, r, ClipIndicators{});
  StereoEngine rest = e;
  // Only the left board is put to rest, to stand for what the failed board should become.
  rest.boards[0].reset();
  // A network state gone non-finite (as after a numerical blow-up).
  solver::Block& blk = e.boards[0].front.blocks[0];
  std::fill(blk.x.begin(), blk.x.end(), std::numeric_limits<double>::quiet_NaN());
  std::fill(blk.x_prev.begin(), blk.x_prev.end(), std::numeric_limits<double>::quiet_NaN());
  ClipIndicators clips;
  l = sine(1000.0, 4.0, 512);
  r = l;
  run(e, c, l, r, clips);
  for (float v : l) ASSERT_TRUE(std::isfinite(v));
  EXPECT_TRUE(e.boards[0].front.is_finite());
  EXPECT_EQ(clips.load(0), 0.0f) << "a board reset for failure reports no clip";
  // The right board gets the same overload and does report it, so the missing report on the left
  // comes from the restart and not from the signal.
  EXPECT_EQ(clips.load(1), 1.0f);
  // From here on it plays exactly as a board put back to rest.
  std::vector<float> a = sine(1000.0, 0.1, 1024), b = a, ra = a, rb = a;
  run(e, c, a, b, ClipIndicators{});
  run(rest, c, ra, rb, ClipIndicators{});
  // Only the left channel is compared. The right boards have different histories by now, as one
  // has played 512 samples more.
  EXPECT_EQ(a, ra);
}

TEST(StereoEngine, BelowThirtyTwoKilohertzTheAudioPassesUnchanged) {
  std::unique_ptr<StereoEngine> e = make_engine(22050.0, 2, TestControls{}, false);
  ASSERT_NE(e, nullptr);
  // With no processing there is no delay to report either, although the boards are still built.
  EXPECT_EQ(e->latency(), 0u);
  EXPECT_EQ(e->boards[0].internal_rate, 96000.0);
  TestControls c;
  const std::vector<float> in = sine(440.0, 0.5, 700, 22050.0);
  std::vector<float> l = in, r = in;
  run(*e, c, l, r, ClipIndicators{});
  EXPECT_EQ(l, in);
  EXPECT_EQ(r, in);
}

TEST(StereoEngine, OneRequestServesBothLinkedBoards) {
  StereoEngine e = engine_48k(false);
  TestControls c;
  c.bands[0].gains[3] = 6.0f;
  std::vector<ModelRequest> sent;
  // Returning true tells the engine that the request was accepted, so its settings stay pending
  // until an answer comes.
  const auto post = [&](const ModelRequest& r) {
    sent.push_back(r);
    return true;
  };
  e.update_bands(c, 2, post);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE((sent[0] == ModelRequest{48000.0, c.bands[0]}));
  e.update_bands(c, 2, post);
  EXPECT_EQ(sent.size(), 1u) << "in flight";
  std::vector<solver::ModalFilter> retired;
  // The running corrector serves as the answer because only the bookkeeping is tested. It has the
  // right dimension, which is all that the install needs here. The callback receives models that
  // no board keeps.
  e.model_ready(sent[0], e.boards[0].models.corrector, [&](solver::ModalFilter m) { retired.push_back(std::move(m)); });
  EXPECT_TRUE(e.boards[0].models.current_settings == c.bands[0]);
  EXPECT_TRUE(e.boards[1].models.current_settings == c.bands[0]);
  // Both replaced correctors are still outgoing models of a crossfade, so nothing is handed back
  // yet.
  EXPECT_TRUE(retired.empty());
  // An answer no board waits for goes straight back.
  e.model_ready(sent[0], e.boards[0].models.corrector, [&](solver::ModalFilter m) { retired.push_back(std::move(m)); });
  EXPECT_EQ(retired.size(), 1u);
  // STEREO, the same change on both boards: still one request.
  c.stereo_mode = true;
  c.bands[0].gains[3] = 2.0f;
  c.bands[1] = c.bands[0];
  e.update_bands(c, 2, post);
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_TRUE(e.boards[1].pending_matches(sent[1]));
  // One failure report reaches both boards, just as one answer does.
  e.model_failed(sent[1]);
  EXPECT_TRUE(*e.boards[0].models.failed_settings == c.bands[0]);
  EXPECT_TRUE(*e.boards[1].models.failed_settings == c.bands[0]);
  e.update_bands(c, 2, post);
  EXPECT_EQ(sent.size(), 2u) << "a failed setting is not asked for again";
}

TEST(StereoEngine, FaderMovedBackWhileARequestIsInFlight) {
  StereoEngine e = engine_48k(false);
  TestControls c;
  const BandSettings running = c.bands[0];
  std::vector<ModelRequest> sent;
  const auto post = [&](const ModelRequest& r) {
    sent.push_back(r);
    return true;
  };
  c.bands[0].gains[8] = 5.0f;
  e.update_bands(c, 1, post);
  ASSERT_EQ(sent.size(), 1u);
  c.bands[0] = running;  // moved back
  e.update_bands(c, 1, post);
  // Moving back does not cancel the request or send another, since one is already in flight.
  EXPECT_EQ(sent.size(), 1u);
  // The answer still matches the pending settings and is installed ...
  e.model_ready(sent[0], e.boards[0].models.corrector, [](solver::ModalFilter) { FAIL() << "nothing displaced"; });
  EXPECT_TRUE(e.boards[0].models.current_settings == sent[0].settings);
  // ... and the running setting is asked for again.
  e.update_bands(c, 1, post);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[1].settings == running);
}

TEST(StereoEngine, RequestDroppedByAFullQueueIsAskedForAgain) {
  StereoEngine e = engine_48k(false);
  TestControls c;
  c.bands[0].gains[20] = -4.0f;
  std::size_t tries = 0;
  e.update_bands(c, 2, [&](const ModelRequest&) {
    ++tries;
    return false;  // queue full
  });
  // Both boards want these settings, yet the full queue is tried only once per call.
  EXPECT_EQ(tries, 1u);
  // Both boards must forget the refused request. If one stayed pending, it would wait for an
  // answer that cannot come.
  EXPECT_FALSE(e.boards[0].models.pending_settings.has_value());
  EXPECT_FALSE(e.boards[1].models.pending_settings.has_value());
  std::vector<ModelRequest> sent;
  e.update_bands(c, 2, [&](const ModelRequest& r) {
    sent.push_back(r);
    return true;
  });
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(e.boards[0].pending_matches(sent[0]));
  EXPECT_TRUE(e.boards[1].pending_matches(sent[0]));
}

TEST(StereoEngine, SteadyBlockAllocatesNothing) {
  StereoEngine e = engine_48k(false);
  TestControls c;
  std::vector<float> l = sine(1000.0, 0.1, 1024), r = l;
  // This first run takes the ramps out of their unset state, so the counted block is an ordinary
  // one.
  run(e, c, l, r, ClipIndicators{});
  const ClipIndicators clips;
  const std::span<float> ch[2] = {std::span<float>(l).subspan(0, 512), std::span<float>(r).subspan(0, 512)};
  // The counter starts last, so nothing but the call to process is counted.
  testsupport::AllocCounter count;
  e.process(c, ch, clips, true);
  EXPECT_EQ(count.count(), 0u);
}

// LEVEL moving on every sample, as a smoother following host automation does: the blocks
// write the level pot in place every 32 samples and allocate nothing.
TEST(StereoEngine, BlocksWithLevelMovingAllocateNothing) {
  struct Swept final : TestControls {
    double pos = 0.3;
    float level_next(std::size_t board) override {
      // The position moves only when board 0 asks, so both boards see one common position per
      // sample, with the right always 0.1 higher.
      if (board == 0) pos += 2e-5;
      levels = {static_cast<float>(pos), static_cast<float>(pos + 0.1)};
      return levels[board];
    }
  } c;
  c.stereo_mode = true;
  StereoEngine e = engine_48k(false);
  std::vector<float> l = sine(1000.0, 0.1, 4096), r = l;
  const ClipIndicators clips;
  run(e, c, l, r, clips);
  const double before = e.boards[0].applied_level;
  for (std::size_t at = 0; at < l.size(); at += 512) {
    const std::span<float> ch[2] = {std::span<float>(l).subspan(at, 512), std::span<float>(r).subspan(at, 512)};
    testsupport::AllocCounter count;
    e.process(c, ch, clips, true);
    EXPECT_EQ(count.count(), 0u) << "block at " << at;
  }
  // 4096 samples × 0.00002 move the level by about 0.08, so 0.04 is a safe lower bound. It proves
  // that the pot was really written during the counted blocks.
  EXPECT_GT(e.boards[0].applied_level, before + 0.04);
  EXPECT_GT(e.boards[1].applied_level, e.boards[0].applied_level + 0.09);
}

TEST(StereoEngine, ResetPutsTheRampsBackToUnset) {
  StereoEngine e = engine_48k(true);
  TestControls c;
  std::vector<float> l(100, 0.0f), r(100, 0.0f);
  run(e, c, l, r, ClipIndicators{});
  EXPECT_EQ(e.power_ramp, 1.0f);
  e.reset();
  // NaN marks a ramp as unset. It equals nothing, itself included, so it has to be tested with
  // isnan.
  EXPECT_TRUE(std::isnan(e.power_ramp));
  EXPECT_TRUE(std::isnan(e.link_ramp));
  EXPECT_EQ(e.level_phase, 0u);
  c.power_on = false;
  run(e, c, l, r, ClipIndicators{});
  // A ramp gliding down from 1 over 480 samples would still stand near 0.79 after these 100
  // samples.
  EXPECT_EQ(e.power_ramp, 0.0f) << "the first sample jumps to the target";
}

}  // namespace
}  // namespace pelm
