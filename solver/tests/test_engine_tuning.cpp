// Tuning options of a block engine: budget, per-block modes, noise seeds and the settings
// chosen by block name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "block_fixtures.h"
#include "compile_fixture.h"
#include "engine_fixtures.h"
#include "solver/src/rt_blocks/block_engine.h"
#include "solver/src/rt_blocks/block_stats.h"

namespace solver {
namespace {

// Sets each tuning option on small engines and checks both what is stored in the blocks and, for
// the options that alter the Newton steps, that the node voltages stay within 1e-6 V of an untuned
// engine. The comparisons run two separately built engines over the same sine and take the largest
// difference between their recorded voltages. Since stepping changes an engine's state, each trace
// starts from a fresh one. Most fixtures have a linear fast-path block at index 0 and a nonlinear
// block at index 1, and the indices in the tests rely on that order.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kDt = 1.0 / 96000.0;

// engine_fixture with its antiparallel diodes made series-resistance diodes.
BlockEngine diode_rs_engine() {
  std::vector<compile_test::Part> parts = engine_fixture::parts();
  for (compile_test::Part& p : parts) {
    if (p.ref == "D1" || p.ref == "D2") p.value = "KA261";
  }
  // Built on the first call and kept until the program ends. Later calls compute parts again but
  // do not use them, which is fine as long as the parts are the same on each call.
  static const Circuit c = compile_test::circuit_of(parts, engine_fixture::nets());
  ModelOptions o = engine_fixture::options();
  o.diode_rs = 0.66;
  auto e = BlockEngine::create(c, o, engine_fixture::table(), kDt);
  if (!e.ok()) base::fatal("diode-rs engine: " + e.error());
  return std::move(e).take();
}

// Every node voltage after each sample of a 1 kHz sine of 3 V, which drives the diodes well
// into conduction.
std::vector<double> trace(BlockEngine& e, int samples = 400, double amp = 3.0) {
  std::vector<double> out;
  for (int k = 0; k < samples; ++k) {
    (void)e.process(amp * std::sin(2.0 * 3.141592653589793 * 1000.0 * k * kDt), 0.0);
    // The result is one flat list of samples * e.x.size() values, so two traces can be compared
    // only if their engines number the nodes alike and run equally many samples.
    out.insert(out.end(), e.x.begin(), e.x.end());
  }
  return out;
}

// Expects b to be at least as long as a, since the loop runs over a and indexes both. An empty a
// gives 0.
double max_difference(const std::vector<double>& a, const std::vector<double>& b) {
  double m = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
  return m;
}

TEST(EngineTuning, BudgetIsStoredWithItsFloors) {
  struct Case {
    const char* name;
    std::optional<EvalBudget> given;
    std::optional<EvalBudget> stored;
    double credit;
  };
  // The stored per-frame credit is at least 0, the stored cap is at least 1 and at least that
  // credit, and the running credit starts at the cap. For {10, 3} the cap becomes max(3, 10, 1) =
  // 10 and the credit 10.
  const Case cases[] = {
      {"negative credit counts as 0, cap raised to 1", EvalBudget{-5.0, 0.5}, EvalBudget{0.0, 1.0}, 1.0},
      {"cap below the per-frame credit is raised to it", EvalBudget{10.0, 3.0}, EvalBudget{10.0, 10.0}, 10.0},
      {"NaN cap is the per-frame credit", EvalBudget{3.0, kNan}, EvalBudget{3.0, 3.0}, 3.0},
      {"NaN cap is at least 1", EvalBudget{0.5, kNan}, EvalBudget{0.5, 1.0}, 1.0},
      // A NaN per-frame credit would make the credit NaN and hold every block for good.
      {"NaN per-frame credit counts as 0", EvalBudget{kNan, 5.0}, EvalBudget{0.0, 5.0}, 5.0},
      {"both NaN", EvalBudget{kNan, kNan}, EvalBudget{0.0, 1.0}, 1.0},
      {"no budget", std::nullopt, std::nullopt, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockEngine e;
    // 7 is none of the expected credits, so a set_budget that left the old credit in place would
    // fail in each case, including the one that removes the budget.
    e.credit = 7.0;
    e.set_budget(c.given);
    ASSERT_EQ(e.budget.has_value(), c.stored.has_value());
    if (c.stored) {
      EXPECT_EQ(e.budget->per_frame, c.stored->per_frame);
      EXPECT_EQ(e.budget->cap, c.stored->cap);
    }
    EXPECT_EQ(e.credit, c.credit);
  }
}

TEST(EngineTuning, NaNPerFrameCreditStillLetsTheEngineStep) {
  BlockEngine e = engine_fixture::engine();
  // The NaN is stored as 0, so nothing is added per frame and the 20 samples have to live on the
  // initial 1000.
  e.set_budget(EvalBudget{kNan, 1000.0});
  (void)trace(e, 20);
  EXPECT_FALSE(std::isnan(e.credit));
  EXPECT_EQ(e.sum_holds(), 0u) << "the first frames run on the cap";
}

// Per block: the Jacobian-reuse and constant-part modes apply only to nonlinear blocks that
// are neither fast-path nor reduced.
TEST(EngineTuning, ReuseAndConstantPartOnlyInPlainNonlinearBlocks) {
  BlockEngine plain = engine_fixture::engine();
  BlockEngine reduced = engine_fixture::engine(true);
  BlockEngine fast;
  fast.blocks.push_back(block_fixture::build(block_fixture::inverting_stage(), true));
  // These checks confirm that the fixtures really are the four kinds of block the cases name;
  // otherwise an expected "off" could pass for the wrong reason.
  ASSERT_TRUE(plain.blocks[0].linear && plain.blocks[0].fast_path);
  ASSERT_TRUE(!plain.blocks[1].linear && !plain.blocks[1].fast_path && !plain.blocks[1].reduction);
  ASSERT_TRUE(reduced.blocks[1].reduction.has_value());
  ASSERT_TRUE(!fast.blocks[0].linear && fast.blocks[0].fast_path);
  struct Case {
    const char* name;
    BlockEngine* engine;
    std::size_t block;
    bool on;
  };
  const Case cases[] = {
      {"linear fast-path block", &plain, 0, false},
      {"nonlinear block", &plain, 1, true},
      {"reduced block", &reduced, 1, false},
      {"nonlinear fast-path block", &fast, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first two cases share one engine, so its options are set twice. That is harmless, as
    // setting them again gives the same state.
    c.engine->set_jacobian_reuse(true, 0.002, 5);
    c.engine->set_constant_part(true);
    const Block& b = c.engine->blocks[c.block];
    EXPECT_EQ(b.reuse_on, c.on);
    EXPECT_FALSE(b.factorization_valid);
    // The tolerance, the limit and the size of x_factored are set in every tested block, even
    // where reuse itself stays off.
    EXPECT_EQ(b.jacobian_reuse_tol, 0.002);
    EXPECT_EQ(b.max_jacobian_reuses, 5u);
    EXPECT_EQ(b.x_factored.size(), b.size());
    EXPECT_EQ(b.linear_part_on, c.on);
    EXPECT_EQ(c.engine->constant_part_summary()[c.block].in_use, c.on);
    c.engine->set_constant_part(false);
    EXPECT_FALSE(c.engine->blocks[c.block].linear_part_on || c.engine->blocks[c.block].linear_part_ready);
  }
}

// Each mode changes how the Newton steps are made, not where they converge.
TEST(EngineTuning, ModesTrackTheDefaultOutput) {
  BlockEngine plain = engine_fixture::engine();
  const std::vector<double> reference = trace(plain);
  // The omega table is tried on the engine with series-resistance diodes, which needs its own
  // reference because its circuit differs from the plain one.
  BlockEngine reference_rs = diode_rs_engine();
  const std::vector<double> reference_with_rs = trace(reference_rs);
  {
    SCOPED_TRACE("constant part");
    BlockEngine e = engine_fixture::engine();
    e.set_constant_part(true);
    const std::vector<double> t = trace(e);
    EXPECT_TRUE(e.constant_part_summary()[1].in_use);
    EXPECT_GT(e.constant_part_summary()[1].values, 0u);
    EXPECT_LT(max_difference(t, reference), 1e-6);
  }
  {
    // Reuse is exact only while the diodes' voltages stay within the tolerance of the
    // factored point: a small drive about the conducting diode's rest point. (A diode below
    // 0.3 V on both sides reuses at any tolerance, which a large swing through that band
    // shows as an error of about 1e-4 V.)
    SCOPED_TRACE("Jacobian reuse");
    // The second engine supplies a reference at 0.2 V, since the one above was recorded at 3 V.
    BlockEngine e = engine_fixture::engine(), d = engine_fixture::engine();
    e.set_jacobian_reuse(true, 1e-4, 8);
    const std::vector<double> t = trace(e, 400, 0.2);
    EXPECT_GT(e.reuse_counts()[1], 0u);
    // Block 0 is linear and on the fast path, so the reuse mode does not apply to it.
    EXPECT_EQ(e.reuse_counts()[0], 0u);
    EXPECT_LT(max_difference(t, trace(d, 400, 0.2)), 1e-6);
  }
  {
    SCOPED_TRACE("omega table");
    BlockEngine e = diode_rs_engine();
    e.set_omega_table(true);
    const std::vector<double> t = trace(e);
    EXPECT_TRUE(e.blocks[1].system.use_omega_table);
    // Exact inequality is intended: a trace equal to the last bit would suggest that the table was
    // never consulted, and the tolerance check below would then prove nothing.
    EXPECT_NE(t, reference_with_rs) << "the table is in use";
    EXPECT_LT(max_difference(t, reference_with_rs), 1e-6);
  }
}

TEST(EngineTuning, NoiseSeeds) {
  constexpr std::uint64_t kPositionMul = 0xbf58476d1ce4e5b9ULL;
  BlockEngine a = engine_fixture::engine();
  const std::uint64_t built0 = a.blocks[0].noise_state, built1 = a.blocks[1].noise_state;
  ASSERT_NE(built0, 0u);
  a.set_noise(true, 0);
  EXPECT_EQ(a.blocks[0].noise_state, built0) << "seed 0 keeps a nonzero seed";
  EXPECT_EQ(a.blocks[1].noise_state, built1);
  EXPECT_EQ(a.blocks[0].noise_amplitude, 1.0);
  EXPECT_EQ(a.max_step_change(), std::numeric_limits<double>::infinity());
  // Forces the one state in which seed 0 cannot simply keep what is there.
  a.blocks[1].noise_state = 0;
  a.set_noise(true, 0);
  // Block 1 is position 2. The product wraps modulo 2^64, and setting the lowest bit guarantees a
  // nonzero result.
  EXPECT_EQ(a.blocks[1].noise_state, (2 * kPositionMul) | 1) << "a zero seed gets its position's";

  BlockEngine b = engine_fixture::engine();
  // Engine a has had its state altered above while b is fresh, so equal results show that a
  // nonzero seed replaces the old state entirely.
  a.set_noise(true, 7);
  b.set_noise(true, 7);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a.blocks[i].noise_state, b.blocks[i].noise_state);
    // With i + 1 the first block is position 1, so its position term is not 0 and the blocks get
    // different states from one seed.
    EXPECT_EQ(a.blocks[i].noise_state, ((7 * 0x9e3779b97f4a7c15ULL) ^ ((i + 1) * kPositionMul)) | 1);
  }
  EXPECT_NE(a.blocks[0].noise_state, a.blocks[1].noise_state);
}

TEST(EngineTuning, NoiseOffZeroesTheNoiseValuesAndKeepsTheSeed) {
  block_fixture::Network w = block_fixture::rc_ladder(1);
  w.devices.push_back(Noise{.a = 2, .b = 0, .s2 = 1e-16});
  BlockEngine e;
  e.blocks.push_back(block_fixture::build(w, false));
  e.set_noise(true, 7);
  // The input is 0 V, so a nonzero value in the noise device comes from the noise generator and
  // not from the signal.
  for (int k = 0; k < 3; ++k) (void)block_fixture::drive(e.blocks[0], 0.0);
  // This points into the block's own device, so the reads after set_noise(false) see the updated
  // value without fetching it again.
  const Noise* n = e.blocks[0].system.devices[2].get_if<Noise>();
  ASSERT_NE(n, nullptr);
  EXPECT_NE(n->x, 0.0);
  e.set_noise(false, 0);
  const std::uint64_t seed = e.blocks[0].noise_state;
  EXPECT_EQ(n->x, 0.0);
  EXPECT_EQ(e.blocks[0].noise_amplitude, 0.0);
  EXPECT_EQ(e.blocks[0].noise_state, seed);
}

TEST(EngineTuning, OptionsReachEveryBlock) {
  // A reduced engine is used so that the branch on b.reduction below is reached.
  BlockEngine e = engine_fixture::engine(true);
  e.set_bypass(0.001);
  e.set_omega_table(true);
  for (const Block& b : e.blocks) {
    EXPECT_EQ(b.system.bypass_tol, 0.001);
    // While bypass is on the cache has one entry per device; a tolerance of 0 switches it off and
    // empties the cache.
    EXPECT_EQ(b.system.bypass_cache.size(), b.system.devices.size());
    EXPECT_TRUE(b.system.use_omega_table);
    if (b.reduction) {
      // The reduction holds a system of its own, so the switch has to be set there as well as in
      // the block's system.
      EXPECT_TRUE(b.reduction->system.use_omega_table);
    }
  }
  e.set_bypass(0.0);
  e.set_omega_table(false);
  for (const Block& b : e.blocks) {
    EXPECT_TRUE(b.system.bypass_cache.empty());
    EXPECT_FALSE(b.system.use_omega_table);
  }
  EXPECT_FALSE(e.symmetric_jfet());
  e.blocks[0].system.symmetric_jfet = true;
  EXPECT_TRUE(e.symmetric_jfet()) << "the first block's switch";
  EXPECT_FALSE(BlockEngine{}.symmetric_jfet());
}

TEST(EngineTuning, SettingsByBlockName) {
  BlockEngine e = engine_fixture::engine();
  // This is a copy, so it keeps the values from before the setters run.
  const Block before = e.blocks[0];
  e.set_predictor("b", false);
  e.set_junction_tol("b", 0.01);
  e.set_single_retry("b", true);
  // Names must match exactly, including case, and an unknown one is ignored. The tolerance of 1.0
  // differs from the 0.01 given to "b", so a loose match of "B" would show up below.
  for (const char* unknown : {"", "B", "c"}) {
    e.set_predictor(unknown, false);
    e.set_junction_tol(unknown, 1.0);
    e.set_single_retry(unknown, true);
  }
  EXPECT_EQ(e.blocks[0].predictor, before.predictor);
  EXPECT_EQ(e.blocks[0].junction_tol, before.junction_tol);
  EXPECT_EQ(e.blocks[0].no_doubled_retry, before.no_doubled_retry);
  EXPECT_FALSE(e.blocks[1].predictor);
  EXPECT_EQ(e.blocks[1].junction_tol, 0.01);
  EXPECT_TRUE(e.blocks[1].no_doubled_retry);
}

}  // namespace
}  // namespace solver
