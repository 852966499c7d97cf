/*
 * Checks how a composite model is put together from two stored netlists, how it refuses bad input,
 * and how B's reactive state passes to and from a surrogate. The tests that look at state step a
 * model with a sine, flatten the state of B or of the surrogate into a list, and compare it before
 * and after an install, leave or rebuild. Those comparisons are exact, so a state handed over has
 * to arrive unchanged.
 */
#include "solver/src/composite/composite_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "base/src/numfmt.h"
#include "solver/generated/composite_stored.h"
#include "solver/src/lib/block_tables.h"
#include "solver/src/lib/board_option_records.h"
#include "solver/tests/composite_fixtures.h"
#include "solver/tests/periphery_fixtures.h"

namespace {

using namespace solver;
namespace st = solver::skryte;

constexpr double kDt = 1.0 / 48000.0;

ModelOptions options_a() { return twelve_volt_switch_options(); }
ModelOptions options_b() { return twelve_volt_pot_options(); }

// ADD_FAILURE records the error and carries on, since the ASSERT macros only work in functions
// returning void. After a failure take() is still reached, so read the recorded message first.
CompositeModel block_model(std::uint64_t decimation = 1) {
  auto m = assemble_block_model(st::CMP_NETLIST_A(), st::CMP_NETLIST_B(), options_a(), options_b(), kDt, decimation);
  if (!m.ok()) ADD_FAILURE() << m.error();
  return std::move(m).take();
}

CompositeModel aux_model(double dt = kDt) {
  auto m = assemble_aux_model(st::CMP_NETLIST_A(), st::CMP_NETLIST_B(), options_a(), options_b(), dt);
  if (!m.ok()) ADD_FAILURE() << m.error();
  return std::move(m).take();
}

CompositeModel rt_model() {
  auto m = assemble_rt_model(st::CMP_NETLIST_A(), st::CMP_NETLIST_B(), options_a(), options_b(), kDt);
  if (!m.ok()) ADD_FAILURE() << m.error();
  return std::move(m).take();
}

// Sine at 440 Hz, about 109 samples to a period. k is the absolute sample index, so a loop that
// resumes at 96 continues the phase where the loop ending at 95 stopped.
double drive(std::size_t k) { return 0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * kDt * static_cast<double>(k)); }

using composite_test::surrogate;

// Flattens B's reactive histories, block by block and item by item. The tests compare this list
// directly with exported(), so both must keep one order. It needs a block engine: as_blocks() is
// null for a single-system engine.
std::vector<double> histories(const CompositeModel& m) {
  std::vector<double> h;
  for (const Block& b : m.engine_b.as_blocks()->blocks)
    for (const ReactiveItem& item : b.reactive) h.push_back(item.h);
  return h;
}

// Gives write access to B's first history so that a test can plant a marker. The fallback to
// feedback only gives the reference something to bind to once the failure is recorded.
double& first_history(CompositeModel& m) {
  for (Block& b : m.engine_b.as_blocks()->blocks)
    if (!b.reactive.empty()) return b.reactive[0].h;
  ADD_FAILURE() << "B has no reactive item";
  return m.feedback;
}

std::vector<double> exported(const ModalLure& lure) {
  std::vector<double> x(lure.model.n), scratch(lure.model.n);
  lure.export_state(x, scratch);
  return x;
}

TEST(CompositeModel, AssemblyJoinsTheStoredNodesOfBothEngineKinds) {
  struct Case {
    const char* name;
    CompositeModel model;
    bool blocks;
  };
  std::vector<Case> cases;
  cases.push_back({"block engines", block_model(), true});
  cases.push_back({"auxiliary block", aux_model(), true});
  cases.push_back({"single-system engines", rt_model(), false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CompositeModel& m = c.model;
    EXPECT_EQ(m.out_node, m.engine_a.node_index(st::CMP_OUT()));
    EXPECT_EQ(m.link_node, m.engine_a.node_index(st::CMP_LINK()));
    EXPECT_EQ(m.return_node, m.engine_b.node_index(st::CMP_RETURN()));
    EXPECT_EQ(m.out_node_b1, m.engine_b.node_index(st::CMP_OUT_B1()));
    EXPECT_EQ(m.out_node_b2, m.engine_b.node_index(st::CMP_OUT_B2()));
    EXPECT_EQ(m.aux_in1_node, m.engine_a.node_index(st::CMP_AUX_IN1()));
    EXPECT_EQ(m.aux_in2_node, m.engine_a.node_index(st::CMP_AUX_IN2()));
    EXPECT_EQ(m.probe_node, m.engine_a.node_index(st::CMP_PROBE()));
    EXPECT_EQ(m.engine_b.as_blocks() != nullptr, c.blocks);
    // The state lists hold one entry per reactive item of a block engine. Together with the
    // emptiness check below, this also requires reactive_count() to be 0 in the single-system
    // case.
    EXPECT_EQ(m.modal_full_state.size(), m.engine_b.reactive_count());
    EXPECT_EQ(m.modal_coords.size(), m.modal_full_state.size());
    EXPECT_EQ(m.modal_full_state.empty(), !c.blocks);
    EXPECT_EQ(m.samples, 0u);
    EXPECT_EQ(m.feedback, 0.0);
    EXPECT_EQ(m.aux_feedback, 0.0);
    EXPECT_FALSE(m.modal);
    EXPECT_FALSE(m.modal_active);
    // Node 0 reads 0.0 on either engine kind.
    EXPECT_EQ(m.engine_a.voltage_at(0), 0.0);
    EXPECT_EQ(m.engine_b.voltage_at(0), 0.0);
  }
}

TEST(CompositeModel, BlockSettingsAndDecimation) {
  // Zero must behave like 1, and the factor must reach A only: with 3, A gets 3 while B stays at
  // 1.
  for (const std::uint64_t decimation : {0u, 1u, 3u}) {
    SCOPED_TRACE(decimation);
    const CompositeModel m = block_model(decimation);
    EXPECT_EQ(m.engine_a.as_blocks()->decimation, decimation == 0 ? 1u : decimation);
    EXPECT_EQ(m.engine_b.as_blocks()->decimation, 1u);
    for (const Block& b : m.engine_a.as_blocks()->blocks) {
      SCOPED_TRACE(std::string(b.name));
      bool slow = false;
      for (const BlockSpec& row : COMPOSITE_TABLE_A()) slow = slow || (row.slow && row.name == b.name);
      EXPECT_EQ(b.no_doubled_retry, slow);
      EXPECT_EQ(b.junction_tol, 0.002);
      EXPECT_EQ(b.predictor, b.name != st::CMP_PREDICTOR_OFF_BLOCK());
    }
  }
}

TEST(CompositeModel, AuxiliaryBlockSubstepsFollowTheRate) {
  struct Case {
    double rate;
    std::uint64_t substeps;
  };
  // The inner rate is rate times substeps: 150000 with 2 gives 300000 steps a second, 96000 with 4
  // gives 384000. The change from 4 to 2 lies between those two rates; no case pins it closer.
  for (const Case c : {Case{150000.0, 2}, Case{96000.0, 4}, Case{48000.0, 4}}) {
    SCOPED_TRACE(c.rate);
    const CompositeModel m = aux_model(1.0 / c.rate);
    ASSERT_TRUE(m.aux);
    EXPECT_EQ(m.aux->substeps, c.substeps);
    EXPECT_TRUE(m.aux->quick_converge);
    EXPECT_EQ(m.output(), m.aux->v_out);
    EXPECT_EQ(m.observed(), m.aux->v_hold2);
  }
}

// A sample period that is not finite and positive would give infinite or NaN companions.
TEST(CompositeModel, RefusesASamplePeriodNotFiniteAndPositive) {
  const ModelOptions a = options_a(), b = options_b();
  const std::string& na = st::CMP_NETLIST_A();
  const std::string& nb = st::CMP_NETLIST_B();
  // Each value needs its own guard. NaN makes every ordered comparison false, so a test for dt <=
  // 0 would let it through, and infinity passes a test for being positive.
  for (const double dt :
       {0.0, -kDt, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(dt);
    const std::string text = "model: krok " + base::fmt_display(dt) + " s nie je kladný a konečný";
    const auto blocks = assemble_block_model(na, nb, a, b, dt, 1);
    ASSERT_FALSE(blocks.ok());
    EXPECT_EQ(blocks.error(), text);
    const auto aux = assemble_aux_model(na, nb, a, b, dt);
    ASSERT_FALSE(aux.ok());
    EXPECT_EQ(aux.error(), text);
    const auto rt = assemble_rt_model(na, nb, a, b, dt);
    ASSERT_FALSE(rt.ok());
    EXPECT_EQ(rt.error(), text);
  }
}

TEST(CompositeModel, MissingJoiningNetsAreReportedInLookupOrder) {
  CompositeModel built = block_model();
  // Lookup order: engine (0 = A, 1 = B) and name.
  const std::vector<std::pair<int, std::string>> order{
      {0, st::CMP_OUT()},    {0, st::CMP_LINK()},    {1, st::CMP_RETURN()},  {1, st::CMP_OUT_B1()},
      {1, st::CMP_OUT_B2()}, {0, st::CMP_AUX_IN1()}, {0, st::CMP_AUX_IN2()}, {0, st::CMP_PROBE()}};
  // Round k removes the names from k onward and keeps the earlier ones, so the first lookup to
  // fail has to be entry k. With k = 2 the output and link nodes are still found and the error
  // names the return node, though five later names are missing too.
  for (std::size_t k = 0; k < order.size(); ++k) {
    SCOPED_TRACE(order[k].second);
    // Copied afresh each round, since the erasures and the moves below use the engines up.
    BlockEngine a = *built.engine_a.as_blocks();
    BlockEngine b = *built.engine_b.as_blocks();
    for (std::size_t j = k; j < order.size(); ++j) (order[j].first == 0 ? a : b).node_names.erase(order[j].second);
    const auto m = CompositeModel::create(SolverEngine::blocks(std::move(a), COMPOSITE_TABLE_A()),
                                          SolverEngine::blocks(std::move(b), COMPOSITE_TABLE_B()), built.circuit_a,
                                          built.circuit_b);
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error(), "chýba net " + order[k].second);
  }
  const auto parse_error = assemble_rt_model("(export", st::CMP_NETLIST_B(), options_a(), options_b(), kDt);
  EXPECT_FALSE(parse_error.ok());
}

TEST(CompositeModel, SurrogateExchangesStateWithNetworkB) {
  CompositeModel m = block_model();
  for (std::size_t k = 0; k < 96; ++k) m.step(drive(k));
  const std::size_t n = m.modal_full_state.size();
  // With no reactive items the comparisons below would all pass on empty lists.
  ASSERT_GT(n, 0u);
  const std::vector<double> before = histories(m);

  // Leaving while none runs does nothing.
  m.leave_modal();
  EXPECT_EQ(histories(m), before);

  // install_modal returns a surrogate when one was refused or replaced, so an empty result here
  // means accepted with nothing replaced. The last argument to surrogate() shows up in y0[0] and
  // marks which one is which.
  EXPECT_FALSE(m.install_modal(surrogate(n, 2, 3, 1.0)));
  ASSERT_TRUE(m.modal_active);
  EXPECT_EQ(exported(*m.modal), before);
  for (std::size_t k = 96; k < 192; ++k) m.step(drive(k));
  EXPECT_EQ(histories(m), before);  // B does not run under the surrogate

  // Over an active surrogate: the old one's state goes to B, the new one continues it, the old
  // one comes back.
  const std::optional<ModalLure> old = m.install_modal(surrogate(n, 2, 3, 2.0));
  ASSERT_TRUE(old);
  EXPECT_EQ(old->model.y0[0], 1.0);
  EXPECT_EQ(m.modal->model.y0[0], 2.0);
  EXPECT_EQ(histories(m), exported(*old));
  EXPECT_EQ(exported(*m.modal), exported(*old));
  // Shows that the state moved during the 96 samples; had it stood still, the equalities above
  // would hold even without an exchange.
  EXPECT_NE(histories(m), before);

  for (std::size_t k = 192; k < 240; ++k) m.step(drive(k));
  const std::vector<double> last = exported(*m.modal);
  m.leave_modal();
  EXPECT_FALSE(m.modal_active);
  EXPECT_EQ(histories(m), last);
  // A second leave writes nothing.
  first_history(m) = 123.0;
  m.leave_modal();
  EXPECT_EQ(first_history(m), 123.0);
}

// A surrogate that does not fit comes back uninstalled: the wrong state size, or not the two
// inputs and three outputs the stepping hands it (more would read past its lists).
TEST(CompositeModel, InstallHandsBackAModelThatDoesNotFit) {
  CompositeModel blocks = block_model();
  const std::size_t n = blocks.modal_full_state.size();
  struct Case {
    const char* name;
    std::size_t n, inputs, outputs;
  };
  // A fitting surrogate has n states, 2 inputs and 3 outputs; each case changes just one of these.
  // The 7.0 shows that the object handed back is the one passed in.
  for (const Case c : {Case{"state size", n + 1, 2, 3}, Case{"three inputs", n, 3, 3}, Case{"one input", n, 1, 3},
                       Case{"two outputs", n, 2, 2}, Case{"four outputs", n, 2, 4}}) {
    SCOPED_TRACE(c.name);
    const std::optional<ModalLure> back = blocks.install_modal(surrogate(c.n, c.inputs, c.outputs, 7.0));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->model.y0[0], 7.0);
    EXPECT_FALSE(blocks.modal_active);
    EXPECT_FALSE(blocks.modal);
  }
  // Single-system engines have no state lists: every surrogate comes back, leave only clears.
  CompositeModel rt = rt_model();
  EXPECT_TRUE(rt.install_modal(surrogate(0)));
  EXPECT_FALSE(rt.modal_active);
  // Set by hand, because no install can succeed on this engine kind.
  rt.modal_active = true;
  rt.leave_modal();
  EXPECT_FALSE(rt.modal_active);
}

// A rebuild of B that changes its reactive items re-sizes the state lists; a surrogate of the
// old size would exchange past the end of B's items.
TEST(CompositeModel, RebuildOfBResizesTheStateLists) {
  CompositeModel m = block_model();
  const std::size_t n = m.modal_full_state.size();
  ModelOptions fewer = options_b();
  fewer.excluded.push_back("C241");
  ASSERT_TRUE(m.rebuild_b(fewer).ok());
  const std::size_t live = m.engine_b.reactive_count();
  // If leaving C241 out did not change the count, old and new size would be equal and the refusal
  // below could not be tested.
  ASSERT_NE(live, n);
  EXPECT_EQ(m.modal_full_state.size(), live);
  EXPECT_EQ(m.modal_coords.size(), live);
  EXPECT_TRUE(m.install_modal(surrogate(n)));
  EXPECT_FALSE(m.install_modal(surrogate(live)));
  EXPECT_TRUE(m.modal_active);
}

// A failed rebuild changes nothing: not the auxiliary block's settings, not the surrogate.
TEST(CompositeModel, FailedRebuildLeavesTheModelAsItWas) {
  CompositeModel aux = aux_model();
  ModelOptions bad_a = options_a();
  bad_a.pots[st::CMP_AUX_POT_A()] = 0.9;
  // Pairs a pot change with an input net that does not exist. If the pot were applied before the
  // engine is known to build, the check of pot_a_ohms after the failure would show it.
  bad_a.input1 = "NO_SUCH_NET";
  const double pot = aux.aux->pot_a_ohms;
  const std::vector<double> x_a = aux.engine_a.as_blocks()->x;
  EXPECT_FALSE(aux.rebuild_a(bad_a).ok());
  EXPECT_EQ(aux.aux->pot_a_ohms, pot);
  EXPECT_EQ(aux.engine_a.as_blocks()->x, x_a);
  // With only the input repaired, the same pot change must now arrive, which proves that the
  // earlier check had something to catch.
  bad_a.input1 = options_a().input1;
  ASSERT_TRUE(aux.rebuild_a(bad_a).ok());
  EXPECT_NE(aux.aux->pot_a_ohms, pot);

  CompositeModel m = block_model();
  for (std::size_t k = 0; k < 48; ++k) m.step(drive(k));
  ASSERT_FALSE(m.install_modal(surrogate(m.modal_full_state.size())));
  for (std::size_t k = 48; k < 96; ++k) m.step(drive(k));
  const std::vector<double> h = histories(m);
  ModelOptions bad_b = options_b();
  bad_b.input1 = "NO_SUCH_NET";
  EXPECT_FALSE(m.rebuild_b(bad_b).ok());
  EXPECT_TRUE(m.modal_active);
  EXPECT_TRUE(m.modal);
  EXPECT_EQ(histories(m), h);
  // A successful one hands the surrogate's state to B first.
  const std::vector<double> last = exported(*m.modal);
  ASSERT_TRUE(m.rebuild_b(options_b()).ok());
  EXPECT_FALSE(m.modal_active);
  EXPECT_EQ(histories(m), last);
}

}  // namespace
