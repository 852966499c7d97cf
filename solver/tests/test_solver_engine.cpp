/*
 * Runs the same checks over SolverEngine's two kinds, a block engine and an RtEngine built from
 * one circuit with the same options and time step. Each test takes fresh engines from
 * engines_of_b(), drives them through the common interface, and then uses as_blocks() or as_rt()
 * to inspect the engine inside. What is compared is which calls act on both kinds, which act on
 * one only, and what state survives a rebuild.
 */
#include "solver/src/composite/solver_engine.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "solver/generated/composite_stored.h"
#include "solver/src/lib/block_tables.h"
#include "solver/src/lib/board_option_records.h"
#include "solver/tests/periphery_fixtures.h"

namespace {

using namespace solver;
namespace st = solver::skryte;

constexpr double kDt = 1.0 / 48000.0;

// The order is relied on: the block engine comes first, and the noise test takes its reference
// from index 0.
std::vector<std::pair<const char*, SolverEngine>> engines_of_b() {
  const Circuit& c = periphery::composite_b();
  auto blocks = BlockEngine::create(c, twelve_volt_pot_options(), COMPOSITE_TABLE_B(), kDt);
  auto rt = RtEngine::create_trapezoid(c, twelve_volt_pot_options(), kDt);
  if (!blocks.ok()) ADD_FAILURE() << blocks.error();
  if (!rt.ok()) ADD_FAILURE() << rt.error();
  std::vector<std::pair<const char*, SolverEngine>> v;
  v.emplace_back("blocks", SolverEngine::blocks(std::move(blocks).take(), COMPOSITE_TABLE_B()));
  v.emplace_back("rt", SolverEngine::rt(std::move(rt).take()));
  return v;
}

TEST(SolverEngine, BothKindsDispatch) {
  const Circuit& c = periphery::composite_b();
  for (auto& [name, e] : engines_of_b()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(e.as_rt() != nullptr, std::string(name) == "rt");
    EXPECT_EQ(e.as_blocks() != nullptr, std::string(name) == "blocks");
    EXPECT_FALSE(e.node_index("NO_SUCH_NET"));
    // An unknown net reads as 0 V, the same as a net that really is at 0 V, so only the empty
    // node_index tells the two apart.
    EXPECT_EQ(e.node_voltage("NO_SUCH_NET"), 0.0);
    EXPECT_EQ(e.voltage_at(0), 0.0);
    const std::array<double, 1> extra{0.1};
    // 48 steps of 1/48000 s make one millisecond of constant input, enough to move the output
    // checked below away from zero.
    for (int k = 0; k < 48; ++k) e.step(0.2, 0.0, extra);
    for (const std::string& net : {st::CMP_RETURN(), st::CMP_OUT_B1(), st::CMP_OUT_B2()}) {
      SCOPED_TRACE(net);
      const std::optional<std::size_t> k = e.node_index(net);
      ASSERT_TRUE(k);
      EXPECT_EQ(*k, c.nodes.at(net));
      EXPECT_EQ(e.node_voltage(net), e.voltage_at(*k));
    }
    EXPECT_NE(e.node_voltage(st::CMP_OUT_B1()), 0.0);
    EXPECT_EQ(e.failures(), 0u);
    // Rebuilding with unchanged options must keep the running state, so the voltage is compared
    // exactly.
    const double before = e.node_voltage(st::CMP_OUT_B1());
    EXPECT_TRUE(e.rebuild(c, twelve_volt_pot_options()).ok());
    EXPECT_EQ(e.node_voltage(st::CMP_OUT_B1()), before);
    ModelOptions bad = twelve_volt_pot_options();
    // An input net that the circuit lacks has to come back as an error result from rebuild.
    bad.input1 = "NO_SUCH_NET";
    EXPECT_FALSE(e.rebuild(c, bad).ok());
  }
}

TEST(SolverEngine, SymmetricJfetLawReachesEveryBlockOnly) {
  for (auto& [name, e] : engines_of_b()) {
    SCOPED_TRACE(name);
    if (BlockEngine* b = e.as_blocks()) {
      e.set_symmetric_jfet(true);
      for (const Block& block : b->blocks) EXPECT_TRUE(block.system.symmetric_jfet);
      e.set_symmetric_jfet(false);
      for (const Block& block : b->blocks) EXPECT_FALSE(block.system.symmetric_jfet);
    } else {
      // A copy, not a reference, so that the engine can be compared with its own state from before
      // the switch.
      RtEngine before = *e.as_rt();
      e.set_symmetric_jfet(true);
      EXPECT_EQ(e.as_rt()->system.symmetric_jfet, before.system.symmetric_jfet);
      EXPECT_EQ(e.as_rt()->x, before.x);
    }
  }
}

TEST(SolverEngine, ReactiveItemsOfBlockEnginesOnly) {
  for (auto& [name, e] : engines_of_b()) {
    SCOPED_TRACE(name);
    std::size_t n = 0;
    if (const BlockEngine* b = e.as_blocks())
      for (const Block& block : b->blocks) n += block.reactive.size();
    EXPECT_EQ(e.reactive_count(), n);
    // Also demands that the block engine has at least one reactive item; otherwise the count
    // comparison above would hold trivially at zero.
    EXPECT_EQ(n == 0, e.as_rt() != nullptr);
  }
}

TEST(SolverEngine, NoiseSwitchReachesBothKinds) {
  auto reference = engines_of_b();
  BlockEngine& ref = *reference[0].second.as_blocks();
  // Seeds the inner engine directly, so equal block states below prove that the wrapper hands on
  // the seed unchanged.
  ref.set_noise(true, 7);
  for (auto& [name, e] : engines_of_b()) {
    SCOPED_TRACE(name);
    e.set_noise(true, 7);
    if (const BlockEngine* b = e.as_blocks()) {
      ASSERT_EQ(b->blocks.size(), ref.blocks.size());
      for (std::size_t i = 0; i < b->blocks.size(); ++i) {
        EXPECT_EQ(b->blocks[i].noise_amplitude, 1.0);
        EXPECT_EQ(b->blocks[i].noise_state, ref.blocks[i].noise_state);
      }
    } else {
      EXPECT_EQ(e.as_rt()->noise_amplitude, 1.0);
      EXPECT_EQ(e.as_rt()->noise_state, 7u);
      e.set_noise(false, 8);
      EXPECT_EQ(e.as_rt()->noise_amplitude, 0.0);
      // Switching noise off still reseeds. The even seed 8 is stored as 9, while the odd seed 7
      // above is stored as it is.
      EXPECT_EQ(e.as_rt()->noise_state, 9u);
    }
  }
}

}  // namespace
