// A block engine's identified model as a multi-input multi-output state space.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include "engine_analysis_helpers.h"
#include "linear_engine_fixtures.h"
#include "solver/src/modal_mimo/modal_model.h"
#include "solver/src/modal_mimo/state_space_mimo.h"
#include "solver/src/rt_blocks/block_engine.h"
#include "solver/src/rt_export/block_models.h"

namespace solver {
namespace {

namespace lf = linear_fixture;

constexpr double kDt = 1.0 / 48000.0;

std::vector<double> counting(std::size_t count, double from) {
  std::vector<double> v(count);
  std::iota(v.begin(), v.end(), from);
  return v;
}

// n 2 states, p 3 inputs, q 1 output, every entry its own value: the inputs' count becomes m,
// the outputs' count p, the drift e, and each list moves across unchanged.
TEST(BlockModels, ConversionSwapsTheLettersAndTakesTheDriftAsE) {
  MimoModel mm;
  mm.n = 2;
  mm.p = 3;
  mm.q = 1;
  mm.a = counting(4, 1.0);
  mm.b = counting(6, 10.0);
  mm.c = counting(2, 20.0);
  mm.d = counting(3, 30.0);
  mm.drift = {-1.0, -2.0};
  mm.x0 = {40.0, 41.0};
  mm.y0 = {50.0};
  const StateSpaceMimo ss = to_state_space_mimo(mm);
  EXPECT_EQ(ss.n, 2u);
  EXPECT_EQ(ss.m, 3u);
  EXPECT_EQ(ss.p, 1u);
  EXPECT_EQ(ss.a, mm.a);
  EXPECT_EQ(ss.b, mm.b);
  EXPECT_EQ(ss.c, mm.c);
  EXPECT_EQ(ss.d, mm.d);
  EXPECT_EQ(ss.e, mm.drift);
  EXPECT_EQ(ss.x0, mm.x0);
  EXPECT_EQ(ss.y0, mm.y0);
  check_state_space_shape(ss, "converted model");  // fatal when a list has the wrong length
}

// The linear fixture's two rows with an aux input at N6, away from rest (drift not 0): the
// export is the identification converted, its shape the modal model's, and the engine is not
// changed.
TEST(BlockModels, ExportIsTheInjectionModelConverted) {
  ModelOptions o = lf::options();
  o.aux_inputs = {"N6"};
  BlockEngine e = engine_analysis::take(BlockEngine::create(lf::circuit(), o, lf::two_rows(), kDt));
  for (int k = 0; k < 40; ++k) e.step(std::sin(0.2 * k), 0.0, std::vector<double>{0.3 * std::cos(0.1 * k)});
  const BlockEngine before = e;
  const std::vector<std::size_t> outputs{lf::node("N2"), lf::node("N6")};
  const std::vector<std::pair<std::size_t, std::size_t>> none;

  const std::optional<StateSpaceMimo> ss = export_block_models(e, outputs, 1, none, 1e-3, 1e-8);
  const std::optional<MimoModel> mm = e.linearize_with_injections(outputs, 1, none, 1e-3, 1e-8);
  ASSERT_TRUE(ss.has_value() && mm.has_value());
  EXPECT_EQ(ss->m, 2u);
  EXPECT_EQ(ss->p, 2u);
  EXPECT_EQ(ss->n, mm->n);
  EXPECT_EQ(ss->a, mm->a);
  EXPECT_EQ(ss->b, mm->b);
  EXPECT_EQ(ss->c, mm->c);
  EXPECT_EQ(ss->d, mm->d);
  EXPECT_EQ(ss->e, mm->drift);
  EXPECT_EQ(ss->x0, mm->x0);
  EXPECT_EQ(ss->y0, mm->y0);
  double drift = 0.0;
  for (double v : ss->e) drift = std::max(drift, std::fabs(v));
  EXPECT_GT(drift, 0.0);
  const auto modal = build_modal_model(*ss);
  EXPECT_TRUE(modal.ok()) << modal.error();
  EXPECT_EQ(e.x, before.x);
  EXPECT_EQ(engine_analysis::block_histories(e), engine_analysis::block_histories(before));

  // No model, no export.
  EXPECT_FALSE(export_block_models(e, outputs, 1, none, 1e-3, 0.0).has_value());
}

}  // namespace
}  // namespace solver
