/*
 * Changes the options of an engine that is already running and checks what a rebuild keeps and
 * what it replaces. The tests run an engine, copy the state they care about, call rebuild with
 * changed pots, parts or switches, and compare. A block whose elements keep their number is
 * updated in place and goes on from its solution and histories; one that gains an element is built
 * anew from the present node voltages. BlockState shows what survived, the device texts show which
 * elements changed, and a linearization against a freshly built engine shows that the new values
 * took effect.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine_fixtures.h"
#include "linear_engine_fixtures.h"
#include "solver/src/mna/stamp_positions.h"
#include "solver/src/rt_blocks/block_engine.h"

namespace solver {
namespace {

namespace lf = linear_fixture;

constexpr double kDt = 1.0 / 48000.0;

// A failed build is recorded with its message and then ends the process, because there is no
// engine to return.
BlockEngine make(const std::vector<BlockSpec>& table, const ModelOptions& o = lf::options(), std::uint64_t dec = 1) {
  auto e = BlockEngine::create_decimated(lf::circuit(), o, table, kDt, dec);
  if (!e.ok()) {
    ADD_FAILURE() << e.error();
    base::fatal("fixture engine");
  }
  return std::move(e).take();
}

// The offset of 0.3 from sample 30 on adds a sudden jump and a lasting DC part to the sine, so the
// histories do not merely follow a steady tone.
double input(int k) { return 1.5 * std::sin(0.07 * k) + (k >= 30 ? 0.3 : 0.0); }

// Covers the samples from `from` up to but not including `to`. The index is absolute, so run(e, 0,
// 60) followed by run(e, 60, 100) feeds one unbroken signal across a rebuild.
void run(BlockEngine& e, int from, int to) {
  for (int k = from; k < to; ++k) e.process(input(k), 0.0);
}

// The block's elements and companions; the current sources, whose values the step rewrites
// from the histories and inputs, by kind only.
std::vector<std::string> device_texts(const Block& b) {
  std::vector<std::string> out;
  // Without this the texts would differ after every sample, since a source's value follows the
  // histories and inputs.
  for (const Device& d : b.system.devices) out.push_back(d.get_if<Isrc>() ? "Isrc" : d.fmt());
  return out;
}

std::vector<double> histories(const Block& b) {
  std::vector<double> h;
  for (const ReactiveItem& item : b.reactive) h.push_back(item.h);
  return h;
}

// A block without an LU program gives 0, so two such blocks compare equal.
std::uint64_t fingerprint(const Block& b) { return b.workspace.lu ? b.workspace.lu->fingerprint() : 0; }

// What a block keeps through an in-place update.
struct BlockState {
  std::vector<double> x, x_prev, x_prev2, h, input_now, input_prev;
  // The evaluation count is part of the state: if it is unchanged, the rebuild did not advance
  // this block's solver.
  std::uint64_t lu = 0, evals = 0;

  // Copies everything, so the saved state stays valid when the rebuild replaces the block.
  explicit BlockState(const Block& b)
      : x(b.x),
        x_prev(b.x_prev),
        x_prev2(b.x_prev2),
        h(histories(b)),
        input_now(b.input_now),
        input_prev(b.input_prev),
        lu(fingerprint(b)),
        evals(b.workspace.evals) {}
  bool operator==(const BlockState&) const = default;
};

// The rebuilt engine's dynamics against an engine built fresh with the same options.
void expect_same_dynamics(const BlockEngine& rebuilt, const ModelOptions& o, const std::vector<BlockSpec>& table) {
  const BlockEngine fresh = make(table, o);
  const std::size_t out = lf::node("N5");
  const std::optional<StateSpace> got = rebuilt.linearize(out);
  const std::optional<StateSpace> want = fresh.linearize(out);
  // A failed ASSERT leaves only this helper; the calling test carries on.
  ASSERT_TRUE(got && want);
  ASSERT_EQ(got->n, want->n);
  for (std::size_t i = 0; i < want->a.size(); ++i) ASSERT_NEAR(got->a[i], want->a[i], 1e-9) << i;
  for (std::size_t i = 0; i < want->n; ++i) {
    // The tolerance is absolute for small entries and relative for large ones: an entry of 0.01
    // may be off by 1e-9, one of 500 by 5e-7.
    ASSERT_NEAR(got->b[i], want->b[i], 1e-9 * std::max(1.0, std::fabs(want->b[i]))) << i;
    ASSERT_NEAR(got->c[i], want->c[i], 1e-9 * std::max(1.0, std::fabs(want->c[i]))) << i;
  }
  EXPECT_NEAR(got->d, want->d, 1e-12);
}

TEST(EngineRebuild, PotentiometerMoveUpdatesValuesInPlace) {
  const std::vector<BlockSpec> table = lf::two_rows();
  BlockEngine e = make(table);
  e.set_topology_cache(8);
  run(e, 0, 60);
  // Taken after 60 samples, when a silent restart would show as changed voltages, histories and
  // sample count.
  const BlockState a(e.blocks[0]), b(e.blocks[1]);
  const std::vector<std::string> a_devices = device_texts(e.blocks[0]), b_devices = device_texts(e.blocks[1]);
  const std::vector<double> x = e.x, x_initial = e.x_initial;
  ModelOptions o = lf::options();
  o.pots["P1"] = 0.2;
  ASSERT_TRUE(e.rebuild(lf::circuit(), o, table).ok());
  // No restart: node voltages, operating point and sample count run on; every block keeps
  // its solution, histories, inputs and LU program.
  EXPECT_EQ(e.x, x);
  EXPECT_EQ(e.x_initial, x_initial);
  EXPECT_EQ(e.sample_counter, 60u);
  EXPECT_EQ(BlockState(e.blocks[0]), a);
  EXPECT_EQ(BlockState(e.blocks[1]), b);
  EXPECT_EQ(device_texts(e.blocks[0]), a_devices);
  // Only the two halves of the potentiometer's track differ.
  const std::vector<std::string> now = device_texts(e.blocks[1]);
  ASSERT_EQ(now.size(), b_devices.size());
  std::size_t changed = 0;
  // Counts the devices whose text differs at the same index, which works because an in-place
  // update keeps their order.
  for (std::size_t i = 0; i < now.size(); ++i) changed += now[i] != b_devices[i] ? 1 : 0;
  EXPECT_EQ(changed, 2u);
  // The kept state alone would also pass if the new values were ignored; this shows that the
  // engine now behaves like one built with P1 at 0.2.
  expect_same_dynamics(e, o, table);
  run(e, 60, 100);
  EXPECT_TRUE(e.is_finite());
}

// The potentiometer's halves written in place with the compiler's values leave the engine as
// the rebuild does: equal state, then equal samples.
TEST(EngineRebuild, ConductancesWrittenInPlaceEqualThePotentiometerRebuild) {
  const std::vector<BlockSpec> table = lf::two_rows();
  BlockEngine rebuilt = make(table);
  rebuilt.set_topology_cache(8);
  run(rebuilt, 0, 60);
  // Copied after the run and before the rebuild, so both engines carry the same state into the two
  // ways of making the change.
  BlockEngine in_place = rebuilt;
  const std::vector<std::string> before = device_texts(rebuilt.blocks[1]);
  ModelOptions o = lf::options();
  o.pots["P1"] = 0.2;
  ASSERT_TRUE(rebuilt.rebuild(lf::circuit(), o, table).ok());
  const std::vector<std::string> after = device_texts(rebuilt.blocks[1]);
  std::vector<std::size_t> halves;
  for (std::size_t i = 0; i < after.size(); ++i) {
    // The two devices are found by what the rebuild changed, so the test does not depend on their
    // indices.
    if (after[i] != before[i]) halves.push_back(i);
  }
  ASSERT_EQ(halves.size(), 2u);
  const base::Result<double> track = potentiometer_track(lf::circuit(), o, "P1");
  ASSERT_TRUE(track.ok()) << track.error();
  const PotHalves h = potentiometer_halves(*track, 0.2);
  // Devices hold conductances, hence the reciprocals. The first half in device order takes r1 and
  // the second r2; swapping them would turn the potentiometer the other way.
  const std::pair<std::size_t, double> values[2] = {{halves[0], 1.0 / h.r1}, {halves[1], 1.0 / h.r2}};
  ASSERT_TRUE(in_place.set_conductances(1, values));
  EXPECT_EQ(device_texts(in_place.blocks[1]), after);
  // Both ways must leave the factors and the topology cache in the same condition, or the engines
  // could solve the next sample by different routes.
  EXPECT_EQ(in_place.blocks[1].factors_valid, rebuilt.blocks[1].factors_valid);
  EXPECT_EQ(in_place.blocks[1].cache_filled, rebuilt.blocks[1].cache_filled);
  for (int k = 60; k < 160; ++k) {
    in_place.process(input(k), 0.0);
    rebuilt.process(input(k), 0.0);
    ASSERT_EQ(in_place.x, rebuilt.x) << "sample " << k;
  }
  // Refused, changing nothing: a device that is not a resistor.
  const std::size_t isrc = in_place.blocks[1].input_sources.front().device;
  // The first entry is a proper resistor and the second is not, so the call must refuse the whole
  // list before it writes anything.
  const std::pair<std::size_t, double> wrong[2] = {{halves[0], 1.0}, {isrc, 1.0}};
  EXPECT_FALSE(in_place.set_conductances(1, wrong));
  EXPECT_EQ(device_texts(in_place.blocks[1]), device_texts(rebuilt.blocks[1]));
}

TEST(EngineRebuild, CapacitorChangeKeepsItsHistory) {
  struct Case {
    const char* name;
    // Without a value the row uses the engine's theta, which is 0.5 here.
    std::optional<double> theta;
  };
  const Case cases[] = {{"engine theta", std::nullopt}, {"row theta 0.7", 0.7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BlockSpec> table = lf::two_rows();
    table[1].theta = c.theta;
    BlockEngine e = make(table);
    run(e, 0, 60);
    // A copy, since the rebuild rewrites the items in place.
    const std::vector<ReactiveItem> before = e.blocks[1].reactive;
    ModelOptions o = lf::options();
    o.capacitances["C3"] = 22e-9;
    ASSERT_TRUE(e.rebuild(lf::circuit(), o, table).ok());
    const Block& b = e.blocks[1];
    ASSERT_EQ(b.reactive.size(), before.size());
    std::size_t changed = 0;
    for (std::size_t m = 0; m < before.size(); ++m) {
      const ReactiveItem& item = b.reactive[m];
      EXPECT_EQ(item.h, before[m].h);
      // Each capacitor or similar item owns two neighbouring devices: the current source at
      // item.device carries h, and the resistor just before it carries g. The item and its devices
      // must agree after the update.
      EXPECT_EQ(b.system.devices[item.device].get_if<Isrc>()->i, item.h);
      EXPECT_EQ(b.system.devices[item.device - 1].get_if<R>()->g, item.g);
      if (item.g != before[m].g) {
        ++changed;
        // The conductance is C / (theta dt). For 22 nF at 48 kHz this is about 2.11 mS with theta
        // 0.5 and 1.51 mS with theta 0.7, so the row's own theta must win over the engine's.
        EXPECT_EQ(item.g, 22e-9 / (c.theta.value_or(0.5) * kDt));
      }
    }
    // Only C3 was changed; the other items keep their conductance.
    EXPECT_EQ(changed, 1u);
  }
}

TEST(EngineRebuild, SwitchThatAddsAnElementBuildsThatBlockAnew) {
  std::vector<BlockSpec> table = lf::two_rows();
  // With a decimation of 4, the slow row steps every fourth sample with four times the period,
  // about 83.3 µs. The rebuilt block must keep that longer step.
  table[1].slow = true;
  BlockEngine e = make(table, lf::options(), 4);
  e.set_topology_cache(16);
  Block& old = e.blocks[1];
  // These settings were made on the block after construction and are not in the options, so a
  // newly built block can only have them if the rebuild carries them over.
  old.junction_tol = 0.01;
  old.region_walk_limit = 32;
  old.retries = 7;
  old.noise_state = 12345;
  old.predictor = false;
  run(e, 0, 50);
  const BlockState a(e.blocks[0]);
  const std::vector<std::string> a_devices = device_texts(e.blocks[0]);
  const std::size_t b_devices = e.blocks[1].system.devices.size();
  const std::vector<double> x = e.x;
  ModelOptions o = lf::options();
  o.switches["S2"] = 1;
  ASSERT_TRUE(e.rebuild(lf::circuit(), o, table).ok());
  EXPECT_EQ(BlockState(e.blocks[0]), a);
  EXPECT_EQ(device_texts(e.blocks[0]), a_devices);
  const Block& b = e.blocks[1];
  // The closed switch brings one more device, so the old device list no longer fits and the block
  // cannot be updated in place.
  EXPECT_EQ(b.system.devices.size(), b_devices + 1);
  EXPECT_EQ(b.name, "b");
  EXPECT_TRUE(b.slow);
  EXPECT_EQ(b.dt, 4 * kDt);
  EXPECT_EQ(b.junction_tol, 0.01);
  EXPECT_EQ(b.region_walk_limit, 32u);
  EXPECT_EQ(b.retries, 7u);
  EXPECT_EQ(b.noise_state, 12345u);
  EXPECT_FALSE(b.predictor);
  EXPECT_EQ(b.cache_capacity, 16u);
  // Unlike the settings above, the input values start again from zero.
  EXPECT_EQ(b.input_values, std::vector<double>(b.inputs.size(), 0.0));
  // Built from the present node voltages, which the rebuild leaves alone.
  EXPECT_EQ(e.x, x);
  // The pairs give the circuit node and the local number, which starts at 1.
  for (const auto& [g, l] : b.owned_nodes) EXPECT_EQ(b.x[l - 1], x[g]);
  EXPECT_EQ(b.x_init, b.x);
  // Saved before the next run, which moves the solution away from both reset points.
  const std::vector<double> rebuilt_at = b.x, a_init = e.blocks[0].x_init;
  run(e, 50, 120);
  EXPECT_TRUE(e.is_finite());
  // A reset returns the kept block to the construction's operating point and the rebuilt one
  // to the voltages it was built from.
  e.reset();
  EXPECT_EQ(e.blocks[0].x, a_init);
  EXPECT_EQ(e.blocks[1].x, rebuilt_at);
}

TEST(EngineRebuild, FailureInTheSecondChangedBlockKeepsTheFirstRebuilt) {
  const std::vector<BlockSpec> table = lf::two_rows();
  BlockEngine e = make(table);
  run(e, 0, 20);
  const std::size_t a_devices = e.blocks[0].system.devices.size();
  const std::vector<std::string> b_devices = device_texts(e.blocks[1]);
  ModelOptions o = lf::options();
  o.switches["S3"] = 1;          // block a gains an element
  o.switches["S2"] = 1;          // so does block b ...
  o.resistances["R10"] = 1e-12;  // ... whose Jacobian then has no usable pivot order
  o.aux_inputs = {"N4"};
  // The blocks are rebuilt in table order, and the failure in b does not undo what was already
  // done to a.
  const base::Status s = e.rebuild(lf::circuit(), o, table);
  ASSERT_FALSE(s.ok());
  // The message names the failing block and says that its Jacobian is singular.
  EXPECT_EQ(s.error(), "blok b: FixedLu: singulárny Jacobián bloku");
  EXPECT_EQ(e.blocks[0].system.devices.size(), a_devices + 1);
  EXPECT_EQ(device_texts(e.blocks[1]), b_devices);
  // Two inputs plus the aux input N4 make three.
  EXPECT_EQ(e.input_nodes.size(), 3u);  // the new input list stays
}

TEST(EngineRebuild, MovedElementInPlaceGetsACoveringProgram) {
  // The switch's throw keeps every count but moves its resistor to other nodes: the old LU
  // program does not cover the new Jacobian.
  struct Case {
    const char* name;
    bool sw_topology;
    bool singular;
  };
  const Case cases[] = {{"fast-path block", true, false},
                        {"block without topology checks", false, false},
                        {"singular new Jacobian keeps the old program", true, true}};
  // Shared by the cases, which differ only in their options.
  const std::vector<BlockSpec> table = lf::two_rows();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelOptions o = lf::options();
    o.sw_topology = c.sw_topology;
    BlockEngine e = make(table, o);
    run(e, 0, 40);
    const BlockState before(e.blocks[1]);
    const std::size_t devices = e.blocks[1].system.devices.size();
    o.switches["S1"] = 1;
    // 1e-12 ohm is 1e12 S, where neighbouring doubles lie about 1.2e-4 apart. A 100 kOhm resistor
    // at the same node, 1e-5 S, is lost in the rounding, and no usable pivot is left.
    if (c.singular) o.resistances["R10"] = 1e-12;
    // Succeeds in the singular case too: an in-place update that finds no new program is not
    // reported as an error, unlike a block that has to be built anew.
    ASSERT_TRUE(e.rebuild(lf::circuit(), o, table).ok());
    const Block& b = e.blocks[1];
    ASSERT_EQ(b.system.devices.size(), devices);
    EXPECT_EQ(b.x, before.x);
    EXPECT_EQ(histories(b), before.h);
    if (c.singular) {
      EXPECT_EQ(fingerprint(b), before.lu);
      // The old program stays in use here, so the coverage and dynamics checks below do not apply.
      continue;
    }
    EXPECT_NE(fingerprint(b), before.lu);
    const std::vector<std::size_t>& covered = b.workspace.lu_pattern;
    // Each matrix position the devices write to must be in the program's pattern, or its value
    // would be missing from the factorisation. The binary search needs that pattern to be sorted.
    for (std::size_t p : stamp_positions(b.system)) {
      EXPECT_TRUE(std::binary_search(covered.begin(), covered.end(), p)) << p;
    }
    expect_same_dynamics(e, o, table);
  }
}

TEST(EngineRebuild, InputAndCompileErrorsLeaveTheEngineUnchanged) {
  struct Case {
    const char* name;
    void (*edit)(ModelOptions&);
    std::string expected;
  };
  const Case cases[] = {
      {"unknown extra input", [](ModelOptions& o) { o.aux_inputs = {"X"}; }, "model: uzol bloku"},
      {"resistance not above zero", [](ModelOptions& o) { o.resistances["R7"] = -1.0; }, "R7: hodnota '-1'"},
  };
  const std::vector<BlockSpec> table = lf::two_rows();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockEngine e = make(table);
    run(e, 0, 20);
    const BlockState a(e.blocks[0]), b(e.blocks[1]);
    const std::vector<std::string> b_devices = device_texts(e.blocks[1]);
    const std::vector<std::size_t> inputs = e.input_nodes;
    ModelOptions o = lf::options();
    // A valid change goes along with the faulty one; it must not reach the engine either.
    o.pots["P1"] = 0.9;
    c.edit(o);
    const base::Status s = e.rebuild(lf::circuit(), o, table);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), c.expected);
    // Both errors come up before a block or the input list is touched, in contrast to a singular
    // block, which is found midway.
    EXPECT_EQ(BlockState(e.blocks[0]), a);
    EXPECT_EQ(BlockState(e.blocks[1]), b);
    EXPECT_EQ(device_texts(e.blocks[1]), b_devices);
    EXPECT_EQ(e.input_nodes, inputs);
  }
}

TEST(EngineRebuild, ReducedBlockTakesTheNewPortMatrices) {
  // The diode block of the engine fixture, reduced to its diode node.
  namespace ef = engine_fixture;
  ModelOptions o = ef::options();
  // A reduction is refused while the topology check is on.
  o.sw_topology = false;
  const std::vector<BlockSpec> table = ef::table();
  // The last argument asks for the reduction, with theta 0.5 and no decimation. The same builder
  // makes the reference engine, so the two differ only in how R3 got its value.
  const auto reduced = [&](const ModelOptions& opts) {
    auto e = BlockEngine::build(ef::circuit(), opts, table, kDt, 0.5, 1, true);
    if (!e.ok()) base::fatal("reduced fixture engine: " + e.error());
    return std::move(e).take();
  };
  BlockEngine e = reduced(o);
  ASSERT_TRUE(e.blocks[1].reduction.has_value());
  run(e, 0, 40);
  const BlockState before(e.blocks[1]);
  const std::vector<std::size_t> ports = e.blocks[1].reduction->ports;
  // Copied so that the check further down can tell a real change from matrices that were left as
  // they were.
  const std::vector<double> old_schur = e.blocks[1].reduction->sets[0].schur;
  ModelOptions changed = o;
  changed.resistances["R3"] = 2200.0;
  ASSERT_TRUE(e.rebuild(ef::circuit(), changed, table).ok());
  const Block& b = e.blocks[1];
  ASSERT_TRUE(b.reduction.has_value());
  EXPECT_EQ(b.reduction->ports, ports);
  // The ports and the block's state stay; only the matrices derived from the resistances are new.
  EXPECT_EQ(BlockState(b), before);
  // The port matrices of every sub-step factor are those of a block built with R3 = 2.2 kΩ.
  const BlockEngine fresh = reduced(changed);
  for (std::size_t set = 0; set < kSubstepSets; ++set) {
    SCOPED_TRACE(set);
    const std::vector<double>& got = b.reduction->sets[set].schur;
    const std::vector<double>& want = fresh.blocks[1].reduction->sets[set].schur;
    ASSERT_EQ(got.size(), want.size());
    // The tolerance is purely relative, so an entry that is zero in the fresh engine must be
    // exactly zero here as well.
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12 * std::fabs(want[i]));
  }
  EXPECT_NE(b.reduction->sets[0].schur, old_schur);
  run(e, 40, 90);
  EXPECT_TRUE(e.is_finite());
}

TEST(EngineRebuildDeathTest, TableShorterThanTheBlocksIsFatal) {
  const std::vector<BlockSpec> table = lf::two_rows();
  BlockEngine e = make(table);
  // One row for an engine of two blocks. This ends the process, while a bad value in the options
  // comes back as a status.
  const std::vector<BlockSpec> shorter(table.begin(), table.begin() + 1);
  EXPECT_DEATH((void)e.rebuild(lf::circuit(), lf::options(), shorter), "fewer rows than the engine blocks");
}

}  // namespace
}  // namespace solver
