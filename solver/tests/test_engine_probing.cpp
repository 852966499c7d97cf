/*
 * Exercises the calls that look into a running engine or nudge it, on small fixture circuits. A
 * typical test builds an engine, drives it with a sine until its voltages and histories are
 * nonzero, then compares the call's result with the block fields read directly or with a copied
 * engine fed the same samples. Snapshot gathers the state for such before-and-after checks, and
 * equality is exact because the calls must repeat the same arithmetic, not merely come close. The
 * kernel test writes to a process-wide registry, so its steps depend on their order: engines built
 * before the registration keep their interpreted solve.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine_analysis_helpers.h"
#include "engine_fixtures.h"
#include "linear_engine_fixtures.h"
#include "solver/src/mna/kernel_registry.h"
#include "solver/src/rt_blocks/block_engine.h"

namespace solver {
namespace {

namespace ef = engine_fixture;
namespace lf = linear_fixture;

// Sample period at 48 kHz, about 20.8 µs.
constexpr double kDt = 1.0 / 48000.0;

using engine_analysis::take;
// Reads the histories without going through BlockEngine::histories, so HistoriesRoundTrip can
// check that member against it.
const auto all_histories = engine_analysis::block_histories;

// Every value the next sample starts from.
struct Snapshot {
  // snapshot() fills these by position, so a new or moved member needs the same change there.
  std::vector<double> x, x_start, x_prev, slow_frame, slow_frame_prev, histories;
  std::vector<std::vector<double>> block_x, block_prev, block_prev2;
  std::uint64_t sample_counter;
  // Compares doubles exactly; a NaN anywhere makes a snapshot unequal even to itself.
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const BlockEngine& e) {
  // The three empty lists are the per-block solutions, filled in the loop below.
  Snapshot s{e.x, e.x_start, e.x_prev, e.slow_frame, e.slow_frame_prev, all_histories(e), {}, {}, {}, e.sample_counter};
  for (const Block& b : e.blocks) {
    s.block_x.push_back(b.x);
    s.block_prev.push_back(b.x_prev);
    s.block_prev2.push_back(b.x_prev2);
  }
  return s;
}

// Row a loads N1 with 10 kOhm to N2 of the later row b: block a reads N2 before b has stepped.
std::vector<BlockSpec> reading_later_block() {
  std::vector<BlockSpec> t = ef::table();
  // BackwardLinks expects this load as the pair {"a", "b"}: the reading row first, the owner of
  // the node second.
  t[0].loads = {{"N1", 10000.0, "N2"}};
  return t;
}

// The phase starts at k = 0 on every call, so two calls in a row do not continue one sine. Engines
// that are compared must therefore be driven with the same sequence of calls.
void drive(BlockEngine& e, int samples) {
  for (int k = 0; k < samples; ++k) e.process(0.8 * std::sin(0.05 * k), 0.0);
}

TEST(EngineProbing, OtherConstructors) {
  ModelOptions plain = ef::options();
  plain.sw_topology = false;  // a reduction excludes the topology check
  const auto tbl = ef::table();
  struct Case {
    const char* name;
    base::Result<BlockEngine> engine;
    double theta;
    std::uint64_t decimation;
    bool reduce;
  };
  // The columns after the engine are the expected theta, decimation and reduction flag. A
  // requested decimation of 0 is stored as 1, while 4 is kept as given.
  Case cases[] = {
      {"reduced, decimation 0", BlockEngine::create_reduced(ef::circuit(), plain, tbl, kDt, 0), 0.5, 1, true},
      {"reduced, decimation 4", BlockEngine::create_reduced(ef::circuit(), plain, tbl, kDt, 4), 0.5, 4, true},
      {"theta 0.7", BlockEngine::create_with_theta(ef::circuit(), ef::options(), tbl, kDt, 0.7), 0.7, 1, false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.engine.ok()) << c.engine.error();
    const BlockEngine& e = *c.engine;
    EXPECT_EQ(e.theta, c.theta);
    EXPECT_EQ(e.decimation, c.decimation);
    EXPECT_EQ(e.reduce, c.reduce);
    for (const Block& b : e.blocks) EXPECT_EQ(b.theta, c.theta);
    // Block "b" holds the diodes: reduced to its ports exactly when asked.
    EXPECT_EQ(e.blocks[1].reduction.has_value(), c.reduce);
  }
  // The reduction's own error passes through unchanged.
  const auto refused = BlockEngine::create_reduced(ef::circuit(), ef::options(), tbl, kDt, 1);
  // The fixture's own options leave the topology check on, which is what the reduction refuses.
  // The message names block a, the first row of the table.
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "blok a: redukcia bloku nejde spolu s kontrolou topológie (`sw_topology`)");
}

TEST(EngineProbing, BalancedAndDifferentialDrives) {
  ModelOptions o = ef::options();
  o.aux_inputs = {"N3"};
  const BlockEngine start = take(BlockEngine::create(ef::circuit(), o, ef::table(), kDt));
  // Each shortcut is paired with a reference engine that starts from the same state and takes the
  // explicit step, so the two can only differ through the call itself.
  BlockEngine balanced = start, balanced_ref = start, diff = start, diff_ref = start;
  for (int k = 0; k < 50; ++k) {
    const double u = 1.2 * std::sin(0.09 * k), extra = 0.4 * std::cos(0.05 * k);
    const std::vector<double> extras{extra};
    // A balanced drive splits u evenly with opposite signs: u = 1.2 gives 0.6 on the first input
    // and -0.6 on the second. The empty list leaves the aux input without a value, whereas the
    // differential form passes one on.
    EXPECT_EQ(balanced.process_balanced(u), balanced_ref.step(0.5 * u, -0.5 * u, {}));
    EXPECT_EQ(diff.process_differential(u, extra), diff_ref.step(0.5 * u, -0.5 * u, extras));
  }
  EXPECT_EQ(balanced.x, balanced_ref.x);
  EXPECT_EQ(diff.x, diff_ref.x);
  // The extra value reaches the network.
  EXPECT_NE(diff.x[ef::node("N3")], balanced.x[ef::node("N3")]);
}

TEST(EngineProbing, NodeVoltagesByName) {
  BlockEngine e = take(BlockEngine::create(ef::circuit(), ef::options(), ef::table(), kDt));
  drive(e, 20);
  const auto list = e.node_voltages();
  ASSERT_EQ(list.size(), e.node_names.size());
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const auto& l, const auto& r) { return l.first < r.first; }));
  for (const auto& [name, v] : list) {
    SCOPED_TRACE(name);
    EXPECT_EQ(v, e.x[e.node_names.at(name)]);
    EXPECT_EQ(v, e.node_voltage(name));
  }
  // The list is sorted by name, not by node index, so FL comes first here.
  EXPECT_EQ(list.front(), (std::pair<std::string, double>("FL", e.x[ef::node("FL")])));
  EXPECT_EQ(e.node_voltage("GND"), 0.0);
  // An unknown name reads as 0.0, just like ground, and is not an error. A zero alone does not
  // show that the node exists.
  EXPECT_EQ(e.node_voltage("NO_SUCH_NODE"), 0.0);
}

TEST(EngineProbing, KickMovesAnOwnedNodeExactly) {
  ModelOptions plain = ef::options();
  plain.sw_topology = false;
  struct Case {
    const char* name;
    BlockEngine engine;
  };
  // The reduced engine is included because it holds a second copy of the port voltages, which the
  // kick has to move as well.
  Case cases[] = {{"plain", take(BlockEngine::create(ef::circuit(), ef::options(), ef::table(), kDt))},
                  {"reduced", take(BlockEngine::create_reduced(ef::circuit(), plain, ef::table(), kDt, 1))}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockEngine& e = c.engine;
    drive(e, 30);
    const std::size_t n2 = ef::node("N2");
    const Snapshot before = snapshot(e);
    const double dv = 0.0137;
    e.kick_node(n2, dv);
    // The present, starting and previous voltages and both slow frames must shift together. If one
    // stayed behind, the next sample would see a jump in time instead of a displaced node.
    EXPECT_EQ(e.x[n2], before.x[n2] + dv);
    EXPECT_EQ(e.x_start[n2], before.x_start[n2] + dv);
    EXPECT_EQ(e.x_prev[n2], before.x_prev[n2] + dv);
    EXPECT_EQ(e.slow_frame[n2], before.slow_frame[n2] + dv);
    EXPECT_EQ(e.slow_frame_prev[n2], before.slow_frame_prev[n2] + dv);
    Block& b = e.blocks[1];
    // Local node numbers start at 1, so local node l is stored at index l - 1.
    const std::size_t l = 1;  // N2 is block b's first node
    EXPECT_EQ(b.x[l - 1], before.block_x[1][l - 1] + dv);
    EXPECT_EQ(b.x_prev[l - 1], before.block_prev[1][l - 1] + dv);
    EXPECT_EQ(b.x_prev2[l - 1], before.block_prev2[1][l - 1] + dv);
    // No finite tolerance lies above infinity, so the block cannot pass for settled after the
    // kick.
    EXPECT_EQ(b.last_change, std::numeric_limits<double>::infinity());
    // C2 (N2 to ground) is block b's first capacitor: its history follows by g dv.
    const std::size_t first = e.blocks[0].reactive.size();
    // Confirms that the first item's terminal is the kicked node, which the history check below
    // relies on.
    EXPECT_EQ(b.reactive[0].a, l);
    // With the other end at ground, g v and h both grow by g dv, so their difference is the same
    // before and after the kick.
    EXPECT_EQ(all_histories(e)[first], before.histories[first] + b.reactive[0].g * dv);
    // Only the reduced case gets here. The ports are local node numbers, hence the - 1, and the
    // reduced solution must agree with the full one at each of them.
    if (b.reduction) {
      for (std::size_t i = 0; i < b.reduction->ports.size(); ++i) {
        EXPECT_EQ(b.reduction->reduced_x[i], b.x[b.reduction->ports[i] - 1]);
      }
    }
    // Nothing else moved.
    Snapshot after = snapshot(e);
    // Taking the kick back off the copy lets one comparison of a whole vector cover the nodes that
    // should have stayed put.
    for (auto* v : {&after.x, &after.x_start, &after.x_prev, &after.slow_frame, &after.slow_frame_prev}) (*v)[n2] -= dv;
    after.histories[first] = before.histories[first];
    after.block_x[1][0] -= dv;
    after.block_prev[1][0] -= dv;
    after.block_prev2[1][0] -= dv;
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.histories, before.histories);
    // The operating point from construction is not part of the kick, so it still equals that of an
    // engine that never ran. The same reference serves both cases.
    EXPECT_EQ(e.x_initial, take(BlockEngine::create(ef::circuit(), ef::options(), ef::table(), kDt)).x_initial);
    // The next sample runs on from there.
    EXPECT_TRUE(e.process(0.0, 0.0));
    EXPECT_TRUE(e.is_finite());
  }
}

TEST(EngineProbing, KickOnANodeNoBlockOwnsChangesNothing) {
  BlockEngine e = take(BlockEngine::create(ef::circuit(), ef::options(), ef::table(), kDt));
  drive(e, 10);
  const Snapshot before = snapshot(e);
  // Ground, two nodes that no block solves for, and indices at and past the end of x: the kick
  // ignores them all instead of failing.
  for (const std::size_t node : {ef::node("GND"), ef::node("VP"), ef::node("FL"), e.x.size(), e.x.size() + 7}) {
    SCOPED_TRACE(node);
    e.kick_node(node, 0.5);
    EXPECT_EQ(snapshot(e), before);
  }
}

TEST(EngineProbing, HistoriesRoundTrip) {
  BlockEngine e = take(BlockEngine::create(ef::circuit(), ef::options(), ef::table(), kDt));
  drive(e, 25);
  // The twin never goes through the read and write, so any later difference between the two comes
  // from them.
  BlockEngine twin = e;
  std::vector<double> h(3, 0.0);
  e.histories(h);
  EXPECT_EQ(h, all_histories(e));
  // Writing back what was just read must change nothing, neither now nor over the next 40 samples.
  e.set_histories(h);
  EXPECT_EQ(snapshot(e), snapshot(twin));
  drive(e, 40);
  drive(twin, 40);
  EXPECT_EQ(snapshot(e), snapshot(twin));
  // Values land in state order: block by block, item by item.
  const std::vector<double> set{1e-4, -2e-4, 3e-4, 99.0};  // a longer list is fine
  e.set_histories(set);
  // The engine has three histories, so 99.0 is never used.
  EXPECT_EQ(all_histories(e), std::vector<double>(set.begin(), set.begin() + 3));
}

TEST(EngineProbingDeathTest, ShortListsAndOutputsBeyondTheTableAreFatal) {
  BlockEngine e = take(BlockEngine::create(ef::circuit(), ef::options(), ef::table(), kDt));
  // One entry fewer than the engine's three histories. A short list ends the process instead of
  // being filled in part.
  std::vector<double> two(2, 0.0);
  EXPECT_DEATH(e.histories(two), "shorter");
  EXPECT_DEATH(e.set_histories(two), "shorter");
  BlockEngine linear = take(BlockEngine::create(lf::circuit(), lf::options(), lf::one_row(), kDt));
  // Valid nodes run from 0 to x.size() - 1, so this is the first index out of range.
  const std::vector<std::size_t> beyond{linear.x.size()};
  EXPECT_DEATH((void)linear.linearize_mimo(beyond, 0, 1e-3), "beyond");
}

TEST(EngineProbing, BackwardLinks) {
  struct Case {
    const char* name;
    BlockEngine engine;
    std::vector<std::pair<std::string, std::string>> links;
  };
  Case cases[] = {
      {"a reads N2 of the later b",
       take(BlockEngine::create(ef::circuit(), ef::options(), reading_later_block(), kDt)),
       {{"a", "b"}}},
      {"b reads N1 of the earlier a", take(BlockEngine::create(ef::circuit(), ef::options(), ef::table(), kDt)), {}},
      {"linear, two rows", take(BlockEngine::create(lf::circuit(), lf::options(), lf::two_rows(), kDt)), {}},
      {"one row", take(BlockEngine::create(lf::circuit(), lf::options(), lf::one_row(), kDt)), {}},
  };
  // Only a row that reads a node of a later row forms a link; reading an earlier row, as b does
  // with N1, gives none.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.engine.backward_links(), c.links);
  }
}

TEST(EngineProbing, SoftClippingOpAmpRecords) {
  const auto read = load_circuit_file(std::string(PELM_SOURCE_DIR) + "/solver/tests/data/opamp_stage.net");
  ASSERT_TRUE(read.ok()) << read.error();
  const Circuit& c = *read;
  ModelOptions o;
  o.input1 = "IN";
  o.input2 = "IN";
  o.opamp_macros = true;
  // The nonzero dead band is what makes the op-amps clip softly and so appear in the records; the
  // last check sets it to 0.0 and gets none.
  o.opamp_kdb = 0.5;
  // U1 section 1 (A1, U1_x1) and U2 section 7 (B7, U2_x7) lie within their rows; U2 section 1
  // has its output OUT in row "a" but its internal node in row "b".
  const std::vector<BlockSpec> table = {{std::nullopt, "a", {"IN", "N1", "L1_xl", "A1", "U1_x1", "OUT"}, {}, false},
                                        {std::nullopt, "b", {"A2", "U1_x7", "B7", "U2_x1", "U2_x7"}, {}, false}};
  BlockEngine e = take(BlockEngine::create(c, o, table, kDt));
  const std::vector<OpAmpClipRecord> got = e.collect_device_records();
  std::vector<std::pair<std::size_t, std::size_t>> nodes;
  for (const OpAmpClipRecord& r : got) {
    SCOPED_TRACE(r.device);
    // A record names its op-amp by block and device index, so it must lead back to an OpAmp2 with
    // the same values.
    const OpAmp2* op = e.blocks[r.block].system.devices[r.device].get_if<OpAmp2>();
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(r.kdb, 0.5);
    EXPECT_EQ(r.gout, op->gout);
    EXPECT_EQ(r.vdb, op->vdb);
    nodes.emplace_back(r.output_node, r.internal_node);
  }
  // Three records for four sections, in block order: the section that drives OUT is left out
  // because its output and internal node lie in different rows.
  const std::vector<std::pair<std::size_t, std::size_t>> want = {{c.nodes.at("A1"), c.nodes.at("U1_x1")},
                                                                 {c.nodes.at("A2"), c.nodes.at("U1_x7")},
                                                                 {c.nodes.at("B7"), c.nodes.at("U2_x7")}};
  EXPECT_EQ(nodes, want);
  // Without a dead band no op-amp clips softly.
  o.opamp_kdb = 0.0;
  EXPECT_TRUE(take(BlockEngine::create(c, o, table, kDt)).collect_device_records().empty());
}

// A kernel that is the interpreted solve of one program: exact for that fingerprint, so
// registering it changes no other test's results (the registry is process-wide). Each thread
// copies the program once, so later calls allocate nothing.
std::optional<FixedLu>& kernel_program() {
  // Must be filled before the kernel is registered, since interpreted_kernel dereferences it
  // without a check.
  static std::optional<FixedLu> program;
  return program;
}

bool interpreted_kernel(std::span<double> jm, std::span<double> f, double floor) {
  // Copied on a thread's first call only; a program stored later does not reach a thread that
  // already has its copy.
  thread_local FixedLu lu = *kernel_program();
  // The floor comes with each call, so the copy must take it over before it solves.
  lu.floor = floor;
  return lu.solve(jm, f) == LuStatus::Ok;
}

TEST(EngineProbing, KernelSourcesPerBlock) {
  std::vector<BlockSpec> table = ef::table();
  // The hyphen cannot stand in a C++ identifier; the emitted function is expected under
  // lu_front_1.
  table[0].name = "front-1";
  table[1].name = "b";
  const BlockEngine e = take(BlockEngine::create(ef::circuit(), ef::options(), table, kDt));
  ASSERT_EQ(e.blocks[0].workspace.lu->kernel, nullptr);
  std::vector<KernelSource> got = e.kernel_sources();
  ASSERT_EQ(got.size(), 2u);
  const char* ids[] = {"lu_front_1", "lu_b"};
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(ids[k]);
    const FixedLu& lu = *e.blocks[k].workspace.lu;
    EXPECT_EQ(got[k].name, table[k].name);
    EXPECT_EQ(got[k].fingerprint, lu.fingerprint());
    EXPECT_EQ(got[k].source, lu.emit_kernel_source(ids[k]));
    EXPECT_NE(got[k].source.find(std::string("bool ") + ids[k] + "("), std::string::npos);
  }
  // No kernel is registered for the fixture's programs until this test registers one.
  EXPECT_FALSE(got[0].has_kernel);
  // Registering a kernel for the first block's program shows at once, without a rebuild.
  kernel_program() = *e.blocks[0].workspace.lu;
  // Keeps the stored program on the interpreted solve. Pointing it at interpreted_kernel would
  // make the kernel call itself.
  kernel_program()->kernel = nullptr;
  KernelRegistry::register_kernel(got[0].fingerprint, interpreted_kernel);
  got = e.kernel_sources();
  EXPECT_TRUE(got[0].has_kernel);
  // The registry is asked here because a second block with the same fingerprint would share the
  // kernel.
  EXPECT_EQ(got[1].has_kernel, KernelRegistry::registered(got[1].fingerprint));
  // An engine built now runs the kernel, with the interpreted solve's results.
  BlockEngine with = take(BlockEngine::create(ef::circuit(), ef::options(), table, kDt));
  // Copied from an engine built before the registration, so it still solves without the kernel.
  BlockEngine without = e;
  EXPECT_EQ(with.blocks[0].workspace.lu->kernel, &interpreted_kernel);
  drive(with, 30);
  drive(without, 30);
  EXPECT_EQ(with.x, without.x);
}

}  // namespace
}  // namespace solver
