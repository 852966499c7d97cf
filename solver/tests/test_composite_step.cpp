/*
 * Checks the composite model sample by sample against a reference stepped beside it: copies of
 * both engines, a model with the other engine kind for B, a copy of the surrogate, or a copy of
 * the auxiliary block. A copy has to be taken before the first compared step so that both start
 * from one state. Results from copies are compared exactly; only the two engine kinds get a
 * tolerance. The last test counts allocations while stepping.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "solver/generated/composite_stored.h"
#include "solver/src/composite/composite_model.h"
#include "solver/src/lib/block_tables.h"
#include "solver/src/lib/board_option_records.h"
#include "solver/tests/composite_fixtures.h"
#include "solver/tests/periphery_fixtures.h"
#include "testsupport/alloc_counter.h"

namespace {

using namespace solver;
namespace st = solver::skryte;

constexpr double kDt = 1.0 / 48000.0;

double drive(std::size_t k, double amplitude = 0.5) {
  return amplitude * std::sin(2.0 * std::numbers::pi * 440.0 * kDt * static_cast<double>(k));
}

enum class Kind { Blocks, Aux, Rt };

CompositeModel model(Kind kind) {
  const ModelOptions a = twelve_volt_switch_options(), b = twelve_volt_pot_options();
  const std::string& na = st::CMP_NETLIST_A();
  const std::string& nb = st::CMP_NETLIST_B();
  auto m = kind == Kind::Blocks ? assemble_block_model(na, nb, a, b, kDt, 1)
           : kind == Kind::Aux  ? assemble_aux_model(na, nb, a, b, kDt)
                                : assemble_rt_model(na, nb, a, b, kDt);
  if (!m.ok()) ADD_FAILURE() << m.error();
  return std::move(m).take();
}

using composite_test::surrogate;

// The path stepped by hand on copies of both engines: B is driven by A's output and link node
// and returns its node into A one sample later.
TEST(CompositeStep, FollowsBothEnginesSteppedByHand) {
  for (const Kind kind : {Kind::Blocks, Kind::Rt}) {
    SCOPED_TRACE(kind == Kind::Blocks ? "blocks" : "rt");
    CompositeModel m = model(kind);
    SolverEngine a = m.engine_a, b = m.engine_b;
    double fb = 0.0;
    for (std::size_t k = 0; k < 240; ++k) {
      // The order fixes the one-sample delay: A is solved with the fb of the previous sample (0.0
      // at k = 0), then B with A's new voltages, and only then is fb replaced. Updating fb earlier
      // would close the loop within a sample.
      const std::array<double, 1> extra_a{fb};
      a.step(drive(k), 0.0, extra_a);
      const double y = a.voltage_at(m.out_node);
      const std::array<double, 1> extra_b{a.voltage_at(m.link_node)};
      b.step(y, 0.0, extra_b);
      fb = b.voltage_at(m.return_node);
      const auto [o1, o2] = m.step(drive(k));
      ASSERT_EQ(o1, b.voltage_at(m.out_node_b1)) << k;
      ASSERT_EQ(o2, b.voltage_at(m.out_node_b2)) << k;
      ASSERT_EQ(m.feedback, fb) << k;
    }
    EXPECT_EQ(m.samples, 240u);
    EXPECT_EQ(m.output(), m.probe_a(st::CMP_OUT()));
    EXPECT_EQ(m.observed(), m.probe_a(st::CMP_PROBE()));
    // Guards against a model that stays at zero, which would pass the equalities above.
    EXPECT_NE(m.probe_b(st::CMP_OUT_B1()), 0.0);
  }
}

// Network A's block table adds two loads inside a block that its netlist (and so a single-system
// engine) does not hold; network B's table adds none, so B on either kind is the same circuit.
TEST(CompositeStep, NetworkBOnEitherEngineKindAgrees) {
  const ModelOptions oa = twelve_volt_switch_options(), ob = twelve_volt_pot_options();
  // A is a single-system engine in both models, so a difference in the outputs can only come from
  // B's engine kind.
  auto join = [&](bool blocks_b) {
    auto a = RtEngine::create_trapezoid(periphery::composite_a(), oa, kDt);
    auto rt_b = RtEngine::create_trapezoid(periphery::composite_b(), ob, kDt);
    auto blocks = BlockEngine::create(periphery::composite_b(), ob, COMPOSITE_TABLE_B(), kDt);
    EXPECT_TRUE(a.ok() && rt_b.ok() && blocks.ok());
    SolverEngine b = blocks_b ? SolverEngine::blocks(std::move(blocks).take(), COMPOSITE_TABLE_B())
                              : SolverEngine::rt(std::move(rt_b).take());
    auto m = CompositeModel::create(SolverEngine::rt(std::move(a).take()), std::move(b), periphery::composite_a(),
                                    periphery::composite_b());
    if (!m.ok()) ADD_FAILURE() << m.error();
    return std::move(m).take();
  };
  CompositeModel blocks = join(true), rt = join(false);
  double worst = 0.0, peak = 0.0;
  for (std::size_t k = 0; k < 960; ++k) {
    const auto [b1, b2] = blocks.step(drive(k));
    const auto [r1, r2] = rt.step(drive(k));
    worst = std::max({worst, std::abs(b1 - r1), std::abs(b2 - r2)});
    peak = std::max({peak, std::abs(b1), std::abs(b2)});
  }
  EXPECT_GT(peak, 0.05);
  // The bound scales with the signal: at a peak of 0.05, the floor set above, the two kinds may
  // differ by 5e-6. Without that floor, near-silent outputs would make the comparison say little.
  EXPECT_LT(worst, 1e-4 * peak) << "peak " << peak;
}

TEST(CompositeStep, SurrogateRunsInPlaceOfNetworkB) {
  CompositeModel m = model(Kind::Blocks);
  for (std::size_t k = 0; k < 96; ++k) m.step(drive(k));
  ASSERT_FALSE(m.install_modal(surrogate(m.modal_full_state.size())));
  const BlockEngine b_before = *m.engine_b.as_blocks();
  // Copied after the install, so it starts with the state taken over from B, the same as the
  // model's own surrogate.
  ModalLure reference = *m.modal;
  for (std::size_t k = 96; k < 192; ++k) {
    // Splitting the step lets the link voltage be read after A is solved and before the surrogate
    // runs. The surrogate takes A's output and link voltage, and gives the feedback first, then
    // the two outputs.
    const double y = m.step_a(drive(k));
    const std::array<double, 2> in{y, m.engine_a.voltage_at(m.link_node)};
    std::array<double, 3> out{};
    reference.process(in, out);
    const auto [o1, o2] = m.step_b(y);
    ASSERT_EQ(o1, out[1]);
    ASSERT_EQ(o2, out[2]);
    ASSERT_EQ(m.feedback, out[0]);
  }
  const BlockEngine& b_after = *m.engine_b.as_blocks();
  EXPECT_EQ(b_after.x, b_before.x);
  EXPECT_EQ(b_after.sample_counter, b_before.sample_counter);
  for (std::size_t i = 0; i < b_after.blocks.size(); ++i)
    for (std::size_t j = 0; j < b_after.blocks[i].reactive.size(); ++j)
      EXPECT_EQ(b_after.blocks[i].reactive[j].h, b_before.blocks[i].reactive[j].h);
}

TEST(CompositeStep, AuxiliaryBlockReadsAAndFeedsItsExtrapolatedOutputBack) {
  CompositeModel m = model(Kind::Aux);
  AuxBlock reference = *m.aux;
  for (std::size_t k = 0; k < 240; ++k) {
    m.step(drive(k, 2.0));
    // Reading A's nodes after the full step gives the reference the same inputs only if the step
    // leaves A alone once the auxiliary block has run.
    aux_block_process(reference, m.engine_a.voltage_at(m.aux_in1_node), m.engine_a.voltage_at(m.aux_in2_node));
    ASSERT_EQ(m.aux->v_out, reference.v_out) << k;
    // The feedback extends a line through prev_out and v_out by one more step: 0.2 and 0.3 give
    // 0.4.
    ASSERT_EQ(m.aux_feedback, 2.0 * m.aux->v_out - m.aux->prev_out) << k;
  }
  EXPECT_EQ(m.output(), m.aux->v_out);
  EXPECT_EQ(m.observed(), m.aux->v_hold2);
  EXPECT_NE(m.aux->v_hold1, 0.0);
}

TEST(CompositeStep, StepAllocatesNothing) {
  struct Case {
    const char* name;
    Kind kind;
    bool surrogate;
  };
  for (const Case c : {Case{"blocks", Kind::Blocks, false}, Case{"surrogate", Kind::Blocks, true},
                       Case{"aux", Kind::Aux, false}, Case{"rt", Kind::Rt, false}}) {
    SCOPED_TRACE(c.name);
    CompositeModel m = model(c.kind);
    if (c.surrogate) {
      ASSERT_FALSE(m.install_modal(surrogate(m.modal_full_state.size())));
    }
    // One step runs before the counter exists, so an allocation made only on the first step is not
    // counted; after it, stepping has to manage with storage it already holds.
    m.step(0.0);
    double sink = 0.0;
    testsupport::AllocCounter counter;
    // Summing the results keeps them in use, and the finite check below catches a run that blew
    // up.
    for (std::size_t k = 0; k < 480; ++k) sink += m.step(drive(k)).first + m.observed();
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_TRUE(std::isfinite(sink));
  }
}

}  // namespace
