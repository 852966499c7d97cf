// Probe steps: one sample of a fresh copy of a prototype engine from chosen histories and
// inputs, with and without injected op-amp output currents.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine_fixtures.h"
#include "linear_engine_fixtures.h"
#include "periphery_fixtures.h"
#include "solver/src/lib/block_tables.h"
#include "solver/src/lib/model_lookups.h"
#include "solver/src/rt_blocks/block_engine.h"
#include "solver/src/rt_blocks/engine_probe.h"

namespace {

using namespace solver;
namespace ef = engine_fixture;

constexpr double kDt = 1.0 / 48000.0;

std::vector<double> histories(const BlockEngine& e) {
  std::vector<double> h;
  for (const Block& b : e.blocks) {
    for (const ReactiveItem& item : b.reactive) h.push_back(item.h);
  }
  return h;
}

void set_histories(BlockEngine& e, const std::vector<double>& h) {
  std::size_t i = 0;
  for (Block& b : e.blocks) {
    for (ReactiveItem& item : b.reactive) item.h = h.at(i++);
  }
}

// Every field a step reads or writes, compared exactly.
void expect_same_engine(const BlockEngine& a, const BlockEngine& b) {
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.x_prev, b.x_prev);
  EXPECT_EQ(a.x_start, b.x_start);
  EXPECT_EQ(a.sample_counter, b.sample_counter);
  EXPECT_EQ(a.credit, b.credit);
  ASSERT_EQ(a.blocks.size(), b.blocks.size());
  for (std::size_t m = 0; m < a.blocks.size(); ++m) {
    const Block& p = a.blocks[m];
    const Block& q = b.blocks[m];
    SCOPED_TRACE("block " + std::to_string(m));
    EXPECT_EQ(p.x, q.x);
    EXPECT_EQ(p.x_prev, q.x_prev);
    EXPECT_EQ(p.x_prev2, q.x_prev2);
    EXPECT_EQ(p.input_now, q.input_now);
    EXPECT_EQ(p.input_prev, q.input_prev);
    ASSERT_EQ(p.system.devices.size(), q.system.devices.size());
    for (std::size_t d = 0; d < p.system.devices.size(); ++d) {
      EXPECT_EQ(p.system.devices[d].fmt(), q.system.devices[d].fmt());
    }
    ASSERT_EQ(p.reactive.size(), q.reactive.size());
    for (std::size_t i = 0; i < p.reactive.size(); ++i) EXPECT_EQ(p.reactive[i].h, q.reactive[i].h);
    EXPECT_EQ(p.workspace.iterations, q.workspace.iterations);
    EXPECT_EQ(p.workspace.evals, q.workspace.evals);
    EXPECT_EQ(p.single_step_accepts, q.single_step_accepts);
    EXPECT_EQ(p.retries, q.retries);
    EXPECT_EQ(p.failures, q.failures);
    EXPECT_EQ(p.refactorizations, q.refactorizations);
    EXPECT_EQ(p.factors_valid, q.factors_valid);
    EXPECT_EQ(p.cache_filled, q.cache_filled);
    EXPECT_EQ(p.last_change, q.last_change);
  }
}

// The two-block diode network with an aux input at N3 (extra value 0), after 40 samples of
// a drive into the diodes' conduction.
BlockEngine diode_prototype() {
  ModelOptions o = ef::options();
  o.aux_inputs = {"N3"};
  auto e = BlockEngine::create(ef::circuit(), o, ef::table(), kDt);
  if (!e.ok()) ADD_FAILURE() << e.error();
  BlockEngine p = std::move(e).take();
  for (int k = 0; k < 40; ++k) p.step(3.0 * std::sin(0.2 * k), 0.0, {});
  return p;
}

const std::vector<std::size_t>& diode_outputs() {
  static const std::vector<std::size_t> nodes = {ef::node("N1"), ef::node("N2"), ef::node("N3"), ef::node("IN2")};
  return nodes;
}

TEST(ProbeStep, IsOneStepOfThePrototypeFromTheLoadedState) {
  const BlockEngine proto = diode_prototype();
  const std::vector<double> own = histories(proto);
  ASSERT_EQ(own.size(), 3u);  // C1 in "a", C2 and C3 in "b"
  // The engine's own state, then each history in turn moved by 1 mA: the state is loaded in
  // engine order, block by block and item by item.
  std::vector<std::vector<double>> states = {own};
  for (std::size_t j = 0; j < own.size(); ++j) {
    states.push_back(own);
    states.back()[j] += 1e-3;
  }
  const std::vector<double> u = {1.5, 0.25};  // input a, then the aux input's extra value
  const ProbeContext context{proto, diode_outputs()};
  BlockEngine work;
  std::vector<double> own_out;
  for (std::size_t c = 0; c < states.size(); ++c) {
    SCOPED_TRACE("state " + std::to_string(c));
    std::vector<double> state_out(own.size());
    std::vector<double> out(diode_outputs().size());
    const bool ok = BlockEngine::probe_step(context, work, states[c], u, state_out, out);

    BlockEngine ref = proto;
    set_histories(ref, states[c]);
    EXPECT_EQ(ok, ref.step(1.5, 0.0, std::vector<double>{0.25}));
    EXPECT_EQ(state_out, histories(ref));
    for (std::size_t k = 0; k < out.size(); ++k) EXPECT_EQ(out[k], ref.x[diode_outputs()[k]]);
    EXPECT_EQ(out[3], 0.0);  // input b is 0.0 whatever u holds
    if (c == 0) {
      own_out = out;
    } else {
      EXPECT_NE(out, own_out) << "the moved history had no effect";
    }
  }
}

TEST(ProbeStep, LeavesThePrototypeAndReplacesTheWorkEngineWhole) {
  const BlockEngine proto = diode_prototype();
  const BlockEngine saved = proto;
  const ProbeContext context{proto, diode_outputs()};
  std::vector<double> state = histories(proto);
  state[1] = -2e-3;
  const std::vector<double> u = {-0.7};

  // A work engine of another network, run for a while, against one never used.
  auto other = BlockEngine::create(linear_fixture::circuit(), linear_fixture::options(), linear_fixture::two_rows(),
                                   kDt);
  ASSERT_TRUE(other.ok()) << other.error();
  BlockEngine dirty = std::move(other).take();
  for (int k = 0; k < 10; ++k) dirty.step(1.0, 0.5, {});
  BlockEngine fresh;

  std::vector<double> s_dirty(state.size()), s_fresh(state.size());
  std::vector<double> y_dirty(diode_outputs().size()), y_fresh(diode_outputs().size());
  for (int round = 0; round < 2; ++round) {  // the second probe starts from a used work engine
    (void)BlockEngine::probe_step(context, dirty, state, u, s_dirty, y_dirty);
    (void)BlockEngine::probe_step(context, fresh, state, u, s_fresh, y_fresh);
  }
  EXPECT_EQ(s_dirty, s_fresh);
  EXPECT_EQ(y_dirty, y_fresh);
  expect_same_engine(dirty, fresh);
  EXPECT_EQ(dirty.sample_counter, proto.sample_counter + 1);
  expect_same_engine(proto, saved);
}

TEST(ProbeStepDeathTest, BrokenCallerObligationsAreFatal) {
  const BlockEngine proto = diode_prototype();
  const ProbeContext context{proto, diode_outputs()};
  BlockEngine work;
  std::vector<double> state = histories(proto);
  std::vector<double> out(diode_outputs().size());
  const std::vector<double> u = {0.0};
  std::vector<double> short_state(state.size() - 1);
  EXPECT_DEATH((void)BlockEngine::probe_step(context, work, short_state, u, state, out), "state shorter");
  EXPECT_DEATH((void)BlockEngine::probe_step(context, work, state, {}, state, out), "no input value");
  BlockEngine& same = const_cast<BlockEngine&>(proto);
  EXPECT_DEATH((void)BlockEngine::probe_step(context, same, state, u, state, out), "work engine is the prototype");
}

// The fast engine's rows F0–F3 of the fast board, op-amps without dead band; with the fast
// path (sw_topology) or without it. F1's op-amp is device 3 of block 1, F0's device 4 of
// block 0; device 0 of block 1 is a resistor.
BlockEngine opamp_prototype(bool fast_path) {
  const auto& fast = FAST_ENGINE_TABLE();
  const std::vector<BlockSpec> table(fast.begin(), fast.begin() + 4);
  ModelOptions o = options_excluding_closed_form(periphery::fast_options());
  o.sw_topology = fast_path;
  o.opamp_kdb = 0.0;
  auto e = BlockEngine::create(periphery::fast_board(), o, table, kDt);
  if (!e.ok()) ADD_FAILURE() << e.error();
  BlockEngine p = std::move(e).take();
  p.set_topology_cache(16);
  for (int k = 0; k < 20; ++k) p.step(0.005 * k, 0.0, {});
  return p;
}

using Target = std::pair<std::size_t, std::size_t>;

struct ProbeRun {
  bool ok = false;
  std::vector<double> state;
  std::vector<double> out;
};

// F0's output and inverting input, F1's output and summing node, the small network's output.
const std::vector<std::size_t>& opamp_outputs() {
  static const std::vector<std::size_t> nodes = [] {
    std::vector<std::size_t> v;
    for (const char* name : {"F0_N", "F0_O", "F1_O", "F1_S", "OUT"})
      v.push_back(periphery::fast_board().nodes.at(name));
    return v;
  }();
  return nodes;
}
constexpr std::size_t kF1Out = 2;  // position of F1_O in opamp_outputs()

// A probe from the prototype's own histories: through probe_step without ordinary-input
// count, else through probe_step_injected.
ProbeRun run(const BlockEngine& proto, const std::vector<double>& u, std::span<const Target> targets = {},
             std::size_t inputs = 0) {
  BlockEngine work;
  ProbeRun r;
  const std::vector<double> state = histories(proto);
  r.state.resize(state.size());
  r.out.resize(opamp_outputs().size());
  if (inputs == 0) {
    r.ok = BlockEngine::probe_step(ProbeContext{proto, opamp_outputs()}, work, state, u, r.state, r.out);
  } else {
    const InjectProbeContext context{proto, targets, inputs, opamp_outputs()};
    r.ok = BlockEngine::probe_step_injected(context, work, state, u, r.state, r.out);
  }
  return r;
}

TEST(ProbeStepInjected, TargetsThatAreNoOpAmpAreSkipped) {
  const BlockEngine proto = opamp_prototype(true);
  ASSERT_EQ(proto.blocks.size(), 4u);
  ASSERT_NE(proto.blocks[1].system.devices[3].get_if<OpAmp2>(), nullptr);
  ASSERT_NE(proto.blocks[1].system.devices[0].get_if<R>(), nullptr);
  const ProbeRun plain = run(proto, {0.1});
  struct Case {
    std::string name;
    std::vector<Target> targets;
    std::size_t inputs;
    std::vector<double> u;
    bool ignored;
  };
  const std::vector<Case> cases = {
      {"a resistor", {{1, 0}}, 1, {0.1, 1e-4}, true},
      {"a block beyond the engine", {{4, 3}}, 1, {0.1, 1e-4}, true},
      {"a device beyond the block", {{1, proto.blocks[1].system.devices.size()}}, 1, {0.1, 1e-4}, true},
      {"an op-amp at its own current", {{1, 3}}, 1, {0.1, 0.0}, true},
      {"an op-amp", {{1, 3}}, 1, {0.1, 1e-4}, false},
      // u[1] is an extra input (none is wired here), u[2] the op-amp's current.
      {"an op-amp after two ordinary inputs", {{1, 3}}, 2, {0.1, 1e-4, 0.0}, true},
      {"a resistor, then an op-amp", {{1, 0}, {1, 3}}, 1, {0.1, 5.0, 1e-4}, false},
  };
  const ProbeRun moved = run(proto, {0.1, 1e-4}, std::vector<Target>{{1, 3}}, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProbeRun r = run(proto, c.u, c.targets, c.inputs);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.state, c.ignored ? plain.state : moved.state);
    EXPECT_EQ(r.out, c.ignored ? plain.out : moved.out);
  }
  EXPECT_GT(std::abs(moved.out[kF1Out] - plain.out[kF1Out]), 1e-5) << "the injection had no effect";
}

// The fast path keeps each factorisation's constant right-hand side, the op-amp's injected
// current included: without dropping them the injection had no effect on a fast-path block.
TEST(ProbeStepInjected, ReachesFastPathBlocks) {
  const BlockEngine fast = opamp_prototype(true);
  const BlockEngine plain = opamp_prototype(false);
  ASSERT_TRUE(fast.blocks[0].fast_path && fast.blocks[1].fast_path);
  ASSERT_FALSE(plain.blocks[0].fast_path || plain.blocks[1].fast_path);
  const std::vector<Target> targets = {{1, 3}, {0, 4}};
  for (const double inj : {1e-4, -1e-4}) {
    SCOPED_TRACE(inj);
    const std::vector<double> u = {0.1, inj, -inj};
    const ProbeRun a = run(fast, u, targets, 1);
    const ProbeRun b = run(plain, u, targets, 1);
    const ProbeRun rest = run(plain, {0.1, 0.0, 0.0}, targets, 1);
    ASSERT_EQ(a.out.size(), b.out.size());
    for (std::size_t k = 0; k < a.out.size(); ++k) {
      EXPECT_NEAR(a.out[k], b.out[k], 1e-9) << "output " << k;
      if (k == kF1Out) {
        EXPECT_GT(std::abs(b.out[k] - rest.out[k]), 1e-5);
      }
    }
  }
}

}  // namespace
