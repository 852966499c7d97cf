/*
 * Splits a multi-input state space into real modes and complex pairs, then steps these instead of
 * the full matrix. The tests check the layout of the mode lists, the refusal of unstable systems,
 * and the output and state against the plain recursion and against the single-input filter. A
 * sample is always outputs first and advance second, with the same input. The model works on
 * deviations from the rest state x0, which import takes off and export puts back.
 */
#include "solver/src/modal_mimo/modal_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "solver/src/modal/modal_filter.h"
#include "solver/src/rt_blocks/block_engine.h"
#include "solver/tests/linear_engine_fixtures.h"
#include "solver/tests/mimo_fixtures.h"

namespace {

using namespace solver;
namespace lf = linear_fixture;

TEST(ModalModel, RealModesAndAPairAtNeighbouringPositions) {
  std::mt19937_64 rng(11);
  const StateSpaceMimo ss = mimo_test::synthetic({{0.5, 0.0, 1, 1}, {0.6, 0.3, 1, 1, 1, 1}, {-0.2, 0.0, 1, 1}}, 2, 3,
                                                 true, rng);
  auto built = build_modal_model(ss);
  ASSERT_TRUE(built.ok()) << built.error();
  const ModalModel& mm = *built;
  ASSERT_EQ(mm.cplx_index.size(), 1u);
  ASSERT_EQ(mm.real_index.size(), 2u);
  // Just the first of a pair's two positions is stored; the second is the next one.
  const std::size_t l = mm.cplx_index[0];
  std::set<std::size_t> positions(mm.real_index.begin(), mm.real_index.end());
  positions.insert({l, l + 1});
  // Four positions from two real modes and one pair. A set drops duplicates, so an overlap would
  // leave fewer than four and fail here.
  EXPECT_EQ(positions, (std::set<std::size_t>{0, 1, 2, 3}));
  EXPECT_NEAR(mm.cplx_eig[0], 0.6, 1e-12);
  // Either member of the pair may be the stored one, so the sign is left open.
  EXPECT_NEAR(std::fabs(mm.cplx_eig[1]), 0.3, 1e-12);
  std::vector<double> poles = mm.real_eig;
  // The order of the eigenvalues is up to the decomposition, so the poles are sorted before they
  // are compared.
  std::sort(poles.begin(), poles.end());
  EXPECT_NEAR(poles[0], -0.2, 1e-12);
  EXPECT_NEAR(poles[1], 0.5, 1e-12);
  // Rows l and l+1 of B' = V⁻¹·B, row l first.
  for (std::size_t r = 0; r < 2; ++r) {
    for (std::size_t j = 0; j < ss.m; ++j) {
      double want = 0.0;
      for (std::size_t k = 0; k < ss.n; ++k) want += mm.v_inv[(l + r) * ss.n + k] * ss.b[k * ss.m + j];
      EXPECT_DOUBLE_EQ(mm.cplx_b[r * ss.m + j], want);
    }
  }
  // The sizes look alike for different reasons: one pair needs two rows, while two real modes need
  // one each. With 2 inputs and 3 outputs that makes 4 input weights and 6 output weights on
  // either side.
  EXPECT_EQ(mm.cplx_b.size(), 2 * ss.m);
  EXPECT_EQ(mm.cplx_c.size(), 2 * ss.p);
  EXPECT_EQ(mm.real_b.size(), 2 * ss.m);
  EXPECT_EQ(mm.real_c.size(), 2 * ss.p);
}

TEST(ModalModel, ModeOnOrOutsideTheUnitCircleIsRefused) {
  struct Case {
    const char* name;
    std::vector<double> a;
    std::size_t n;
  };
  // The pair is 0.7 ± 0.727185i, of magnitude √(0.49 + 0.5288) ≈ 1.009. The real cases lie exactly
  // on the circle, so they pin the limit as excluded.
  const Case cases[] = {
      {"real eigenvalue 1", {1.0, 0.0, 0.0, 0.5}, 2},
      {"real eigenvalue -1", {0.5, 0.0, 0.0, -1.0}, 2},
      {"pair of magnitude above 1", {0.7, 0.727185, -0.727185, 0.7}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateSpaceMimo ss;
    ss.n = c.n;
    ss.m = 1;
    ss.p = 1;
    ss.a = c.a;
    // All lists get their full length, zeros included, because a wrong length is fatal and would
    // end the test before the stability rule is reached.
    ss.b.assign(c.n, 1.0);
    ss.c.assign(c.n, 1.0);
    ss.d = {0.0};
    ss.e.assign(c.n, 0.0);
    ss.x0.assign(c.n, 0.0);
    ss.y0 = {0.0};
    auto built = build_modal_model(ss);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error(), "modálny model nie je stabilný (|λ| ≥ 1)");
  }
}

TEST(ModalModel, MimoWithDriftFollowsItsRecursion) {
  const std::uint64_t seed = modal_test::test_seed(2027);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  const StateSpaceMimo ss = mimo_test::synthetic(
      {{0.95, 0.0, 1, 1}, {0.8, 0.5, 1, 1, 1, 1}, {-0.4, 0.0, 1, 1}, {0.2, -0.7, 1, 1, 1, 1}}, 3, 2, true, rng);
  auto built = build_modal_model(ss);
  ASSERT_TRUE(built.ok()) << built.error();
  ModalModel mm = std::move(built).take();
  std::vector<std::vector<double>> inputs;
  for (int k = 0; k < 256; ++k) inputs.push_back(mimo_test::random_list(rng, ss.m));
  // Deviation from x0, updated in place by the simulation, so afterwards it holds the state after
  // all 256 samples.
  std::vector<double> delta(ss.n, 0.0);
  const auto want = mimo_test::simulate(ss, delta, inputs);
  double peak = 0.0, err = 0.0;
  std::vector<double> y(ss.p);
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    mm.outputs(inputs[k], y);
    mm.advance(inputs[k]);
    for (std::size_t i = 0; i < ss.p; ++i) {
      peak = std::max(peak, std::fabs(want[k][i]));
      err = std::max(err, std::fabs(y[i] - want[k][i]));
    }
  }
  // Keeps the relative bound below from passing on outputs close to nothing.
  EXPECT_GT(peak, 1.0);
  EXPECT_LE(err, 1e-9 * peak);
  // The full state after the run is x0 + δ.
  std::vector<double> x(ss.n), scratch(ss.n);
  mm.export_state(x, scratch);
  for (std::size_t i = 0; i < ss.n; ++i) EXPECT_NEAR(x[i], ss.x0[i] + delta[i], 1e-9 * peak);
}

TEST(ModalModel, SingleInputNetworkRunsAsItsModalFilter) {
  // An all-linear network linearised as the corrector is. (The board's corrector itself has
  // modes at -1 within rounding, capacitors whose companions see no other conductance, which
  // the model's stability rule refuses.)
  auto built = BlockEngine::create(lf::circuit(), lf::options(), lf::one_row(), 1.0 / 48000.0);
  ASSERT_TRUE(built.ok()) << built.error();
  // Gives a single-input, single-output state space seen at this node, or nothing, which the next
  // line rules out.
  const std::optional<StateSpace> ss = built->linearize(lf::node("N3"));
  ASSERT_TRUE(ss.has_value());
  const std::size_t n = ss->n;
  // The same system in the general form with one input and one output. Drift and rest values are
  // zero, so the model's output is the pure linear response the filter gives.
  StateSpaceMimo mimo;
  mimo.n = n;
  mimo.m = 1;
  mimo.p = 1;
  mimo.a = ss->a;
  mimo.b = ss->b;
  mimo.c = ss->c;
  mimo.d = {ss->d};
  mimo.e.assign(n, 0.0);
  mimo.x0.assign(n, 0.0);
  mimo.y0 = {0.0};
  auto model = build_modal_model(mimo);
  ASSERT_TRUE(model.ok()) << model.error();
  // Tolerance 0, as a dropped section would leave the filter with fewer modes than the model and
  // the lists could not be compared entry by entry.
  auto filter = build_modal_filter(*ss, 0.0);
  ASSERT_TRUE(filter.ok()) << filter.error();
  ASSERT_EQ(model->real_eig.size(), filter->real_modes.size());
  ASSERT_EQ(model->cplx_index.size(), filter->complex_modes.size());
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  double y[1];
  for (int k = 0; k < 512; ++k) {
    // An impulse first, then noise, so that all later samples carry both the ringing and fresh
    // input.
    const double u[1] = {k == 0 ? 1.0 : dist(rng)};
    model->outputs(u, y);
    model->advance(u);
    // Same recurrence: the states agree bit for bit; the filter sums its output in partial
    // sums, so the outputs agree to rounding.
    ASSERT_NEAR(y[0], filter->step(u[0]), 1e-13 * (1.0 + std::fabs(y[0]))) << "sample " << k;
    ASSERT_EQ(model->real_state, filter->real_state) << "sample " << k;
    // The model keeps pair i flat at 2i and 2i + 1, where the filter keeps a first and second
    // member.
    for (std::size_t i = 0; i < filter->complex_state.size(); ++i) {
      ASSERT_EQ(model->cplx_state[2 * i], filter->complex_state[i].first) << "sample " << k;
      ASSERT_EQ(model->cplx_state[2 * i + 1], filter->complex_state[i].second) << "sample " << k;
    }
  }
}

TEST(ModalModel, ExportAfterImportGivesTheStateBack) {
  std::mt19937_64 rng(3);
  const StateSpaceMimo ss = mimo_test::synthetic({{0.9, 0.0, 1, 1}, {0.3, 0.6, 1, 1, 1, 1}, {0.1, 0.0, 1, 1}}, 2, 2,
                                                 true, rng);
  auto built = build_modal_model(ss);
  ASSERT_TRUE(built.ok()) << built.error();
  ModalModel mm = std::move(built).take();
  const std::vector<double> x = mimo_test::random_list(rng, ss.n, -5.0, 5.0);
  std::vector<double> back(ss.n), scratch(ss.n);
  mm.import_state(x, scratch);
  mm.export_state(back, scratch);
  // The error grows with the size of the state, hence the factor 5 from the range of x.
  for (std::size_t i = 0; i < ss.n; ++i) EXPECT_NEAR(back[i], x[i], 1e-12 * 5.0);
  mm.reset();
  mm.export_state(back, scratch);
  // Exact, because after a reset the deviation is zero and the export adds x0 to nothing.
  EXPECT_EQ(back, ss.x0);
}

TEST(ModalModelDeathTest, ListsOfTheWrongLengthAreFatal) {
  std::mt19937_64 rng(1);
  StateSpaceMimo ss = mimo_test::synthetic({{0.5, 0.0, 1, 1}}, 2, 1, false, rng);
  // One state and two inputs need two entries in b; one is left.
  ss.b.pop_back();
  EXPECT_DEATH((void)build_modal_model(ss), "state space lists do not match n, m and p");
  ss = mimo_test::synthetic({{0.5, 0.0, 1, 1}}, 2, 1, false, rng);
  ModalModel mm = build_modal_model(ss).value();
  // One value for a model of two inputs. The output has the right length, so it is the input check
  // that stops the call.
  const double u[1] = {1.0};
  double y[1];
  EXPECT_DEATH(mm.outputs(u, y), "input has the wrong length");
}

}  // namespace
