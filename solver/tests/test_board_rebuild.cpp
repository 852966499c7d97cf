// The board's networks changed while they run: the corrector rebuilt in place for fader and
// EQ-switch changes and linearised into a checked modal filter at 48, 96 and 192 kHz, and the
// back network's LEVEL swept by in-place rebuilds under a running sine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "board_engine_fixture.h"
#include "solver/src/lib/compile_circuit.h"
#include "solver/src/m11/band_data.h"
#include "solver/src/modal/eigen.h"
#include "solver/src/modal/modal_filter.h"

namespace solver {
namespace {

namespace be = board_engine;

constexpr double kPi = 3.141592653589793;

std::vector<double> histories(const BlockEngine& e) {
  std::vector<double> h;
  for (const Block& b : e.blocks) {
    for (const ReactiveItem& item : b.reactive) h.push_back(item.h);
  }
  return h;
}

// The state the affine system rests in with zero input: s* = (I - A)^-1 x0.
std::vector<double> rest_state(const StateSpace& ss) {
  const std::size_t n = ss.n;
  std::vector<double> m(n * n, 0.0);
  for (std::size_t i = 0; i < n * n; ++i) m[i] = (i % (n + 1) == 0 ? 1.0 : 0.0) - ss.a[i];
  const std::optional<std::vector<double>> inv = lu_inverse(m, n);
  if (!inv) return {};
  std::vector<double> s(n, 0.0);
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t i = 0; i < n; ++i) s[r] += (*inv)[r * n + i] * ss.x0[i];
  }
  return s;
}

struct Setting {
  const char* name;
  std::vector<std::pair<std::size_t, double>> faders;  // band, position
  std::uint8_t eq;
};

TEST(BoardRebuild, CorrectorRebuiltLinearisedIntoACheckedModalFilter) {
  const Setting settings[] = {
      {"bands 0, 15, 28 up; 7, 22 down", {{0, 1.0}, {7, 0.0}, {15, 0.75}, {22, 0.0}, {28, 1.0}}, 1},
      {"EQ off, every fader up", {}, 0},
  };
  for (const double rate : {48000.0, 96000.0, 192000.0}) {
    auto built = be::network(ModelVariant::Corrector, rate);
    ASSERT_TRUE(built.ok()) << built.error();
    BlockEngine e = std::move(built).take();
    const std::size_t out = *e.node_index(m11_corrector_output_node());
    const std::vector<double> x_initial = e.x_initial;
    for (const Setting& s : settings) {
      SCOPED_TRACE(std::string(s.name) + " at " + std::to_string(static_cast<int>(rate)) + " Hz");
      ModelOptions o = be::network_options(ModelVariant::Corrector, rate);
      if (s.eq == 0) {
        for (std::size_t k = 0; k < kBandCount; ++k) set_band_slider(o, k, 1.0);
      }
      for (const auto& [band, x] : s.faders) set_band_slider(o, band, x);
      set_eq_switch(o, s.eq);
      ASSERT_TRUE(e.rebuild(be::board(), o, m11_block_table(ModelVariant::Corrector)).ok());
      EXPECT_EQ(e.x_initial, x_initial);
      const std::optional<StateSpace> ss = e.linearize(out);
      ASSERT_TRUE(ss.has_value());
      EXPECT_EQ(ss->n, compile_circuit(be::board(), o, true).value().capacitors.size());
      auto filter = build_modal_filter(*ss, 1e-9);
      ASSERT_TRUE(filter.ok()) << filter.error();
      const ModalCheck check = check_modal_filter(*filter, *ss, 256);
      EXPECT_LE(check.max_error / std::max(check.max_reference, 1e-9), 0.001);
      // The filter against the rebuilt network itself, from the state the rebuild left it in:
      // the deviation from the new rest state goes into the filter.
      const std::vector<double> rest = rest_state(*ss);
      ASSERT_EQ(rest.size(), ss->n);
      double y_rest = ss->y0;
      for (std::size_t i = 0; i < ss->n; ++i) y_rest += ss->c[i] * rest[i];
      std::vector<double> dev = histories(e);
      for (std::size_t i = 0; i < ss->n; ++i) dev[i] -= rest[i];
      filter->import_state(dev);
      double err = 0.0, peak = 0.0;
      for (int k = 0; k < 2000; ++k) {
        const double t = k / rate;
        const double u = 0.5 * std::sin(2 * kPi * 997.0 * t) + 0.3 * std::sin(2 * kPi * 61.0 * t) +
                         0.2 * std::sin(2 * kPi * 9100.0 * t);
        const double y_model = filter->step(u) + y_rest;
        e.process(u, 0.0);
        err = std::max(err, std::fabs(e.x[out] - y_model));
        peak = std::max(peak, std::fabs(e.x[out] - y_rest));
      }
      EXPECT_GT(peak, 0.3);
      EXPECT_LE(err, 1e-8 * peak);  // measured: below 1e-9
    }
  }
}

// The back network's output pair under a 1 kHz sine at 48 kHz.
struct BackRun {
  BlockEngine e;
  std::size_t pos, neg;
  std::vector<double> y;

  BackRun() : e(std::move(be::network(ModelVariant::Back, 48000.0)).take()) {
    pos = *e.node_index(m11_output_pos_node());
    neg = *e.node_index(m11_output_neg_node());
  }
  void run(int samples) {
    for (int i = 0; i < samples; ++i) {
      const double k = static_cast<double>(e.sample_counter);
      e.process(std::sin(2 * kPi * 1000.0 * k / 48000.0), 0.0);
      y.push_back(e.x[pos] - e.x[neg]);
    }
  }
  // Largest |second difference| from sample `from` on: about A·(2π f / fs)² for a sine of
  // amplitude A, about J for a jump of J.
  double roughness(std::size_t from) const {
    double m = 0.0;
    for (std::size_t k = std::max<std::size_t>(from, 2); k < y.size(); ++k) {
      m = std::max(m, std::fabs(y[k] - 2 * y[k - 1] + y[k - 2]));
    }
    return m;
  }
};

ModelOptions back_options(double level) {
  ModelOptions o = be::network_options(ModelVariant::Back, 48000.0);
  set_level_pot(o, 1.0 - level);
  return o;
}

TEST(BoardRebuild, LevelSweptInPlaceRunsOnWithoutAClick) {
  // Reference: the sine at the loudest level of the sweep, after settling.
  BackRun still;
  ASSERT_TRUE(still.e.rebuild(be::board(), back_options(0.6), m11_block_table(ModelVariant::Back)).ok());
  still.run(1500);
  const double rough_still = still.roughness(500);

  // The sweep: LEVEL 0.4 -> 0.6 in steps of 0.002, one rebuild every 32 samples.
  BackRun sweep;
  ASSERT_TRUE(sweep.e.rebuild(be::board(), back_options(0.4), m11_block_table(ModelVariant::Back)).ok());
  sweep.run(500);
  const std::vector<double> x_initial = sweep.e.x_initial;
  std::vector<std::uint64_t> programs;
  for (const Block& b : sweep.e.blocks) programs.push_back(b.workspace.lu->fingerprint());
  for (int step = 1; step <= 100; ++step) {
    const std::vector<double> x = sweep.e.x, h = histories(sweep.e);
    ASSERT_TRUE(
        sweep.e.rebuild(be::board(), back_options(0.4 + 0.002 * step), m11_block_table(ModelVariant::Back)).ok());
    // The rebuild itself moves no node voltage and no capacitor history.
    ASSERT_EQ(sweep.e.x, x);
    ASSERT_EQ(histories(sweep.e), h);
    sweep.run(32);
  }
  sweep.run(200);
  // No restart: the operating point of the construction, the sample count and every block's
  // LU program stay.
  EXPECT_EQ(sweep.e.x_initial, x_initial);
  EXPECT_EQ(sweep.e.sample_counter, 500u + 3200u + 200u);
  for (std::size_t i = 0; i < programs.size(); ++i)
    EXPECT_EQ(sweep.e.blocks[i].workspace.lu->fingerprint(), programs[i]);
  EXPECT_TRUE(sweep.e.is_finite());
  // Each 0.002 step changes the gain by under 1 %: the output's curvature is that of the sine
  // plus that small step (measured: 1.31 times the still run's). One rebuild that lost the
  // capacitor histories, or one fresh engine at the new level, measures 1.9 times.
  const double rough_sweep = sweep.roughness(500);
  EXPECT_GT(rough_still, 0.0);
  EXPECT_LE(rough_sweep, 1.5 * rough_still) << rough_sweep << " vs " << rough_still;
}

}  // namespace
}  // namespace solver
