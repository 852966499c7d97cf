#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "engine_analysis_helpers.h"
#include "engine_fixtures.h"
#include "linear_engine_fixtures.h"
#include "solver/src/rt_blocks/block_engine.h"

namespace solver {
namespace {

namespace ef = engine_fixture;
namespace lf = linear_fixture;

constexpr double kDt = 1.0 / 48000.0;

BlockEngine make(const Circuit& circuit, const ModelOptions& o, const std::vector<BlockSpec>& table) {
  return engine_analysis::take(BlockEngine::create(circuit, o, table, kDt));
}

const auto histories_of = engine_analysis::block_histories;

double largest(const std::vector<double>& v) {
  double m = 0.0;
  for (double e : v) m = std::max(m, std::fabs(e));
  return m;
}

// |got − want| within rel × the largest |want| of the matrix (entries of a matrix share a scale).
void expect_close(const std::vector<double>& got, const std::vector<double>& want, double rel) {
  ASSERT_EQ(got.size(), want.size());
  const double tol = rel * std::max(largest(want), 1e-300);
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "entry " << i;
}

bool same_model(const MimoModel& l, const MimoModel& r) {
  return l.a == r.a && l.b == r.b && l.c == r.c && l.d == r.d && l.drift == r.drift && l.x0 == r.x0 && l.y0 == r.y0 &&
         l.n == r.n && l.p == r.p && l.q == r.q;
}

// The all-linear one-row network at rest (settled from its DC start, which holds only to the
// DC solve's tolerance), its two outputs N3 and N5.
struct AtRest {
  BlockEngine engine = settled();
  std::vector<std::size_t> outputs{lf::node("N3"), lf::node("N5")};
  static BlockEngine settled() {
    BlockEngine e = make(lf::circuit(), lf::options(), lf::one_row());
    for (int k = 0; k < 4000; ++k) e.process(0.0, 0.0);
    return e;
  }
};

TEST(EngineLinearizeMimo, LinearEngineAtRestMatchesTheStateSpace) {
  AtRest r;
  const BlockEngine before = r.engine;
  const std::optional<MimoModel> m = r.engine.linearize_mimo(r.outputs, 0, 1e-3);
  ASSERT_TRUE(m.has_value());
  const std::size_t n = 4;  // C1..C4
  ASSERT_EQ(m->n, n);
  ASSERT_EQ(m->p, 1u);
  ASSERT_EQ(m->q, 2u);
  EXPECT_EQ(m->x0, histories_of(before));
  for (double v : m->drift) EXPECT_NEAR(v, 0.0, 1e-12 * std::max(largest(m->x0), 1e-9));
  for (std::size_t j = 0; j < 2; ++j) EXPECT_NEAR(m->y0[j], before.x[r.outputs[j]], 1e-12);

  // The built linearisation is the reference: same a, and b, c, d per output.
  for (std::size_t j = 0; j < 2; ++j) {
    SCOPED_TRACE(j);
    const std::optional<StateSpace> ss = before.linearize(r.outputs[j]);
    ASSERT_TRUE(ss.has_value());
    expect_close(m->a, ss->a, 1e-5);
    expect_close(m->b, ss->b, 1e-5);
    expect_close(std::vector<double>(m->c.begin() + j * n, m->c.begin() + (j + 1) * n), ss->c, 1e-5);
    EXPECT_NEAR(m->d[j], ss->d, 1e-5 * std::fabs(ss->d));
  }

  // The engine is as it was: the same state and the same next samples.
  EXPECT_EQ(r.engine.x, before.x);
  EXPECT_EQ(histories_of(r.engine), histories_of(before));
  EXPECT_EQ(r.engine.sample_counter, before.sample_counter);
  BlockEngine twin = before;
  for (int k = 0; k < 20; ++k) {
    r.engine.process(std::sin(0.1 * k), 0.0);
    twin.process(std::sin(0.1 * k), 0.0);
  }
  EXPECT_EQ(r.engine.x, twin.x);
}

TEST(EngineLinearizeMimo, StepSizeDoesNotMatterForALinearEngine) {
  AtRest r;
  const std::optional<MimoModel> coarse = r.engine.linearize_mimo(r.outputs, 0, 1e-1);
  ASSERT_TRUE(coarse.has_value());
  for (double h : {1e-3, 1e-6}) {
    SCOPED_TRACE(h);
    const std::optional<MimoModel> fine = r.engine.linearize_mimo(r.outputs, 0, h);
    ASSERT_TRUE(fine.has_value());
    expect_close(fine->a, coarse->a, 1e-7);
    expect_close(fine->b, coarse->b, 1e-7);
    expect_close(fine->c, coarse->c, 1e-7);
    expect_close(fine->d, coarse->d, 1e-7);
  }
}

// A budget too small to solve a sample must not reach the probes: the copies probe without it,
// on the linear network at rest and on the diode network, where a step of 0.1 V with no
// evaluations to spare holds its sample and would read as no response at all.
TEST(EngineLinearizeMimo, BudgetOfTheEngineIsNotUsed) {
  const std::vector<BlockSpec> one_row = {{std::nullopt, "all", {"IN", "IN2", "N1", "N2", "N3"}, {}, false}};
  struct Case {
    const char* name;
    BlockEngine engine;
    std::vector<std::size_t> outputs;
    double h;
  };
  Case cases[] = {{"linear at rest", AtRest().engine, AtRest().outputs, 1e-3},
                  {"diodes", make(ef::circuit(), ef::options(), one_row), {ef::node("N2"), ef::node("N3")}, 0.1}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<MimoModel> free_model = c.engine.linearize_mimo(c.outputs, 0, c.h);
    ASSERT_TRUE(free_model.has_value());
    c.engine.budget = EvalBudget{0.0, 1.0};
    c.engine.credit = 0.0;
    const std::optional<MimoModel> budgeted = c.engine.linearize_mimo(c.outputs, 0, c.h);
    ASSERT_TRUE(budgeted.has_value());
    EXPECT_TRUE(same_model(*budgeted, *free_model));
    EXPECT_TRUE(c.engine.budget.has_value());
    EXPECT_EQ(c.engine.credit, 0.0);
  }
}

// Away from rest, with an extra input: the model predicts one step of the engine from a
// nearby state and input.
TEST(EngineLinearizeMimo, ModelPredictsAStepWithExtraInputs) {
  ModelOptions o = lf::options();
  o.aux_inputs = {"N6"};
  BlockEngine e = make(lf::circuit(), o, lf::two_rows());
  for (int k = 0; k < 40; ++k) e.step(std::sin(0.2 * k), 0.0, std::vector<double>{0.3 * std::cos(0.1 * k)});
  const std::vector<std::size_t> outputs{lf::node("N2"), lf::node("N6")};
  const std::optional<MimoModel> m = e.linearize_mimo(outputs, 1, 1e-3);
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->p, 2u);
  const std::size_t n = m->n, p = 2, q = 2;
  EXPECT_GT(largest({m->b[1], m->b[p + 1], m->b[2 * p + 1], m->b[3 * p + 1]}), 0.0);  // the extra input acts

  std::vector<double> s = m->x0;
  for (std::size_t i = 0; i < n; ++i) s[i] += 0.01 * largest(m->x0) * (i % 2 ? 1.0 : -1.0);
  const double u[2] = {0.05, -0.02};
  BlockEngine probe = e;
  probe.set_histories(s);
  probe.step(u[0], 0.0, std::vector<double>{u[1]});
  std::vector<double> next(n);
  probe.histories(next);
  for (std::size_t r = 0; r < n; ++r) {
    double want = m->x0[r] + m->drift[r];
    for (std::size_t i = 0; i < n; ++i) want += m->a[r * n + i] * (s[i] - m->x0[i]);
    for (std::size_t k = 0; k < p; ++k) want += m->b[r * p + k] * u[k];
    EXPECT_NEAR(next[r], want, 1e-9 * largest(m->x0)) << "state " << r;
  }
  for (std::size_t j = 0; j < q; ++j) {
    double want = m->y0[j];
    for (std::size_t i = 0; i < n; ++i) want += m->c[j * n + i] * (s[i] - m->x0[i]);
    for (std::size_t k = 0; k < p; ++k) want += m->d[j * p + k] * u[k];
    EXPECT_NEAR(probe.x[outputs[j]], want, 1e-9) << "output " << j;
  }
}

TEST(EngineLinearizeMimo, NoModel) {
  const std::vector<std::size_t> out{ef::node("N3")};
  // Block "a" loads N1 to N2 of the later block "b", so it reads N2 extrapolated.
  std::vector<BlockSpec> t = ef::table();
  t[0].loads = {{"N1", 10000.0, "N2"}};
  const BlockEngine backward = make(ef::circuit(), ef::options(), t);
  EXPECT_FALSE(backward.linearize_mimo(out, 0, 1e-3).has_value());

  // A probe whose step fails (a 1 MV input into the diodes of N2) gives no model, where a
  // model from small steps exists.
  const std::vector<BlockSpec> one_row = {{std::nullopt, "all", {"IN", "IN2", "N1", "N2", "N3"}, {}, false}};
  const BlockEngine diodes = make(ef::circuit(), ef::options(), one_row);
  EXPECT_TRUE(diodes.linearize_mimo(out, 0, 1e-3).has_value());
  EXPECT_FALSE(diodes.linearize_mimo(out, 0, 1e6).has_value());
  BlockEngine failing = diodes;
  EXPECT_FALSE(failing.step(1e6, 0.0, {}));

  AtRest r;
  const double inf = std::numeric_limits<double>::infinity();
  for (double h : {0.0, -1e-3, inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(h);
    EXPECT_FALSE(r.engine.linearize_mimo(r.outputs, 0, h).has_value());
  }
}

}  // namespace
}  // namespace solver
