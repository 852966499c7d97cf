/*
 * Checks how partition_blocks cuts a circuit into blocks with their own local node numbers, and
 * how BlockEngine writes back a node that simplification removed. Each partition starts from a DC
 * operating point: rest() solves it, and its voltages go in with the block table and the engine
 * input nodes. The result is a set of parallel lists (unknowns, devices, inputs, capacitors,
 * owned) that share the block index, in table order. Device terminals in them are local numbers,
 * while owned pairs a circuit-wide node with its local one.
 */
#include "solver/src/rt_blocks/partition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compile_fixture.h"
#include "engine_fixtures.h"
#include "solver/src/lib/dc_start.h"
#include "solver/src/rt_blocks/block_engine.h"

namespace solver {
namespace {

namespace ef = engine_fixture;
using compile_test::texts;

// Gives voltages indexed by circuit node number. The solver's vector has no ground entry, so it is
// copied in from index 1 and x[0] stays 0. A failed solve is recorded as a test failure but does
// not stop the caller, which then gets all zeros.
std::vector<double> rest(const Circuit& c, const ModelOptions& o) {
  auto s = dc_start(c, o, 1e-5);
  if (!s.ok()) ADD_FAILURE() << s.error();
  std::vector<double> x(c.node_count, 0.0);
  if (s.ok()) std::copy(s->x.begin(), s->x.end(), x.begin() + 1);
  return x;
}

// The order of inputs matters: IN is engine input 0 and IN2 is engine input 1, and these positions
// come back as source.index. The same options feed the operating point and the partition, so both
// describe the same models.
base::Result<BlockPartition> partition(const std::vector<BlockSpec>& table, const ModelOptions& o = ef::options()) {
  const std::vector<std::size_t> inputs = {ef::node("IN"), ef::node("IN2")};
  return partition_blocks(ef::circuit(), o, table, inputs, rest(ef::circuit(), o));
}

// Resistors are compared by printed text, so terminal order counts: r(1, 3, g) and r(3, 1, g) do
// not match.
std::string r(std::size_t a, std::size_t b, double g) { return Device(R{.a = a, .b = b, .g = g}).fmt(); }

TEST(Partition, FixtureBlocksInLocalNumbering) {
  auto p = partition(ef::table());
  ASSERT_TRUE(p.ok()) << p.error();
  // Block a: IN 1, IN2 2, N1 3; R1, R6 and both input resistors; the engine inputs.
  EXPECT_EQ(p->unknowns, (std::vector<std::size_t>{3, 4}));
  // Each input conductance shows up twice: here as a resistor to ground, and again in the inputs
  // entry for the same local node.
  EXPECT_EQ(texts(p->devices[0]),
            (std::vector<std::string>{r(1, 3, 1e-3), r(2, 0, 1e-3), r(1, 0, 0.01), r(2, 0, 0.01)}));
  ASSERT_EQ(p->inputs[0].size(), 2u);
  EXPECT_EQ(p->inputs[0][0].node, 1u);
  EXPECT_EQ(p->inputs[0][0].conductance, 0.01);
  EXPECT_EQ(p->inputs[0][0].source.kind, kEngineInput);
  EXPECT_EQ(p->inputs[0][0].source.index, 0u);
  EXPECT_EQ(p->inputs[0][1].source.index, 1u);
  EXPECT_EQ(p->owned[0], (std::vector<std::pair<std::size_t, std::size_t>>{{ef::node("IN"), 1},
                                                                           {ef::node("IN2"), 2},
                                                                           {ef::node("N1"), 3}}));
  // Block b: N2 1, N3 2, boundary N1 3 (through R2) and the rail VP 4 (through R4); R2 lies
  // in b, not in a; the rail's own source and R5 (outside every row) are left out.
  const std::vector<std::string> b = texts(p->devices[1]);
  // Two boundary conductances come first, followed by five elements of the circuit. Owned nodes
  // are numbered before boundary nodes, and unknowns counts both: 2 + 2 = 4.
  ASSERT_EQ(b.size(), 7u);
  EXPECT_EQ(b[0], r(3, 0, 100.0));
  EXPECT_EQ(b[1], r(4, 0, 100.0));
  EXPECT_EQ(b[2], r(3, 1, 1e-3));
  EXPECT_EQ(p->devices[1][3].get_if<Diode>()->a, 1u);
  EXPECT_EQ(p->devices[1][4].get_if<Diode>()->k, 1u);
  EXPECT_EQ(b[5], r(1, 2, 1e-3));
  EXPECT_EQ(b[6], r(4, 2, 1e-4));
  ASSERT_EQ(p->inputs[1].size(), 2u);
  // The meaning of source.index depends on the kind: for kNodeInput it is a circuit-wide node
  // number, for kEngineInput a position in the list of engine inputs.
  EXPECT_EQ(p->inputs[1][0].source.kind, kNodeInput);
  EXPECT_EQ(p->inputs[1][0].source.index, ef::node("N1"));
  EXPECT_EQ(p->inputs[1][0].conductance, 100.0);
  EXPECT_EQ(p->inputs[1][1].source.index, ef::node("VP"));
  // Capacitor terminals are local too: 3 is N1 in block a, and 2 is N3 in block b.
  ASSERT_EQ(p->capacitors[0].size(), 1u);
  EXPECT_EQ(p->capacitors[0][0].a, 3u);
  ASSERT_EQ(p->capacitors[1].size(), 2u);
  EXPECT_EQ(p->capacitors[1][1].a, 2u);
  EXPECT_EQ(p->capacitors[1][1].c, 10e-9);
}

TEST(Partition, LoadsAndTargets) {
  std::vector<BlockSpec> t = ef::table();
  // Fields are node, ohms and target, where an empty target means ground. Loads follow the seven
  // fixture devices in list order: one for N3, two for N2 (its resistor and the new boundary
  // conductance), none for NOWHERE and one for N1, giving 7 + 4 = 11.
  t[1].loads = {{"N3", 2200.0, ""}, {"N2", 4700.0, "IN2"}, {"NOWHERE", 1.0, ""}, {"N1", 1000.0, "N3"}};
  auto p = partition(t);
  ASSERT_TRUE(p.ok()) << p.error();
  const std::vector<std::string> b = texts(p->devices[1]);
  ASSERT_EQ(b.size(), 11u);
  EXPECT_EQ(b[7], r(2, 0, 1.0 / 2200.0));  // to ground
  EXPECT_EQ(b[8], r(5, 0, 100.0));         // IN2 becomes boundary node 5
  EXPECT_EQ(b[9], r(1, 5, 1.0 / 4700.0));
  EXPECT_EQ(b[10], r(3, 2, 1e-3));  // a boundary node may carry a load
  // Only IN2 adds an input. N3 is owned by the block and N1 is already a boundary node, so both
  // keep their numbers, and unknowns is 2 owned + 3 boundary = 5.
  ASSERT_EQ(p->inputs[1].size(), 3u);
  EXPECT_EQ(p->inputs[1][2].source.index, ef::node("IN2"));
  EXPECT_EQ(p->unknowns[1], 5u);
}

TEST(Partition, Errors) {
  // Every case edits a fresh copy of the fixture table, so edits do not add up.
  const auto with = [](auto edit) {
    std::vector<BlockSpec> t = ef::table();
    edit(t);
    return t;
  };
  struct Case {
    const char* name;
    std::vector<BlockSpec> table;
    std::string expected;
  };
  // Without N2 in row b, the resistor between N1 (node 4) and N2 (node 5) still touches block a
  // through N1, so the error names block a. The message prints circuit-wide numbers, not local
  // ones.
  const Case cases[] = {
      {"node in two rows", with([](auto& t) { t[1].nodes.push_back("N1"); }), "net N1 je v bloku a aj b"},
      {"node twice in one row", with([](auto& t) { t[0].nodes.push_back("IN"); }), "net IN je v bloku a aj a"},
      {"element across an unowned node", with([](auto& t) { t[1].nodes = {"N3"}; }),
       "R { a: 4, b: 5, g: 0.001 }: uzly N2 nemajú blok (blok a)"},
      {"load outside its block", with([](auto& t) {
         // IN exists but belongs to row a, so the load is refused, unlike the NOWHERE load above,
         // which is skipped.
         t[1].loads = {{"IN", 1000.0, ""}};
       }),
       "záťaž IN nie je v bloku b"},
      {"load to a missing target", with([](auto& t) {
         t[1].loads = {{"N2", 1000.0, "XYZ"}};
       }),
       "záťaž N2: cieľ XYZ neexistuje"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = partition(c.table);
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error(), c.expected);
  }
  // A name the circuit lacks is ignored, and so is ground: it has no unknown to own.
  for (const char* name : {"XYZ", "GND"}) {
    SCOPED_TRACE(name);
    auto p = partition(with([name](auto& t) { t[0].nodes.push_back(name); }));
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(p->unknowns[0], 3u);
    EXPECT_EQ(p->owned[0].size(), 3u);
  }
}

TEST(Partition, EngineInputOwnedByNoBlockDrivesNothing) {
  std::vector<BlockSpec> t = ef::table();
  // With IN2 gone from the row, R6 from IN2 to ground touches no owned node and is left out
  // without an error. The remaining input keeps its engine index 0.
  t[0].nodes = {"IN", "N1"};
  auto p = partition(t);
  ASSERT_TRUE(p.ok()) << p.error();
  ASSERT_EQ(p->inputs[0].size(), 1u);
  EXPECT_EQ(p->inputs[0][0].source.index, 0u);
}

// An emitter follower from the 10 V rail: the linearised transistor is frozen at the operating
// point, (s (V(b) - V(e)), s (V(b) - V(c))) with s = +1 for NPN; the one left out of the list
// keeps the full model.
TEST(Partition, LinearisedTransistorsFreezeAtTheOperatingPoint) {
  const Circuit c = compile_test::circuit_of({{"Q1", "", "KC810"},
                                              {"Q2", "", "KC810"},
                                              {"RB", "100k", "R"},
                                              {"RE", "1k", "R"},
                                              {"RE2", "1k", "R"},
                                              {"RI", "1k", "R"}},
                                             {{"IN", {"RI.1"}},
                                              {"VP", {"Q1.1", "RB.1", "Q2.1"}},
                                              {"B", {"Q1.2", "RB.2", "RI.2", "Q2.2"}},
                                              {"E", {"Q1.3", "RE.1"}},
                                              {"E2", {"Q2.3", "RE2.1"}},
                                              {"GND", {"RE.2", "RE2.2"}}});
  ModelOptions o;
  o.input1 = "IN";
  o.input2 = "IN";
  o.supplies = {{"VP", 10.0}};
  // Q1 and Q2 share base and collector and have equal emitter resistors, so only this list tells
  // them apart.
  o.linearized = {"Q1"};
  const std::vector<BlockSpec> table = {{std::nullopt, "q", {"IN", "B", "E", "E2"}, {}, false}};
  const std::vector<double> op = rest(c, o);
  const std::vector<std::size_t> inputs = {c.nodes.at("IN"), c.nodes.at("IN")};
  auto p = partition_blocks(c, o, table, inputs, op);
  ASSERT_TRUE(p.ok()) << p.error();
  // The pointers refer into p->devices[0] and hold only while p is unchanged. The checks below
  // rely on Q1 coming before Q2, as in the circuit.
  std::vector<const Bjt*> q;
  for (const Device& d : p->devices[0]) {
    if (const Bjt* b = d.get_if<Bjt>()) q.push_back(b);
  }
  ASSERT_EQ(q.size(), 2u);
  const double vb = op[c.nodes.at("B")], ve = op[c.nodes.at("E")], vc = op[c.nodes.at("VP")];
  ASSERT_TRUE(q[0]->lin.has_value());
  // Exact comparison works because the frozen voltages are differences of the same op values that
  // were passed in.
  EXPECT_EQ(q[0]->lin->first, vb - ve);
  EXPECT_EQ(q[0]->lin->second, vb - vc);
  // Rules out a match of zeros, which an all-zero operating point would give.
  EXPECT_NE(q[0]->lin->first, 0.0);
  EXPECT_FALSE(q[1]->lin.has_value());
}

// IN --R1-- N1 --RD-- D (nothing else on D); N1 --D1-- M --D2-- GND (equal diodes); Q with
// only a capacitor to ground. Rows own all of it.
struct Prunable {
  Circuit circuit = compile_test::circuit_of({{"R1", "1k", "R"},
                                              {"RD", "1k", "R"},
                                              {"D1", "1N", "D"},
                                              {"D2", "1N", "D"},
                                              {"CQ", "1n", "C"},
                                              {"C1", "10n", "C"}},
                                             {{"IN", {"R1.1"}},
                                              {"N1", {"R1.2", "RD.1", "D1.2", "C1.1"}},
                                              {"D", {"RD.2"}},
                                              {"M", {"D1.1", "D2.2"}},
                                              {"Q", {"CQ.1"}},
                                              {"GND", {"D2.1", "CQ.2", "C1.2"}}});
  std::vector<BlockSpec> table = {{std::nullopt, "p", {"IN", "N1", "D", "M", "Q"}, {}, false}};
  ModelOptions options() const {
    ModelOptions o;
    o.input1 = "IN";
    o.input2 = "IN";
    o.prune_blocks = true;
    return o;
  }
};

TEST(Partition, SimplificationRemovesDanglingPartsAndMergesSeriesDiodes) {
  const Prunable f;
  struct Case {
    const char* name;
    bool merge;
    std::size_t unknowns;
    std::size_t diodes;
  };
  // The row owns five nodes. Dropping D and Q leaves IN, N1 and M, so 3; merging the diodes also
  // removes M, so 2.
  const Case cases[] = {{"dangling parts only", false, 3, 2}, {"with series diodes", true, 2, 1}};
  auto compiled = compile_circuit(f.circuit, f.options(), true);
  ASSERT_TRUE(compiled.ok());
  double n0 = 0.0;
  // The last diode found sets n0; either would do, since the two are equal.
  for (const Device& d : compiled->devices) {
    if (const Diode* dd = d.get_if<Diode>()) n0 = dd->n;
  }
  ASSERT_GT(n0, 0.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelOptions o = f.options();
    o.merge_series = c.merge;
    const std::vector<std::size_t> inputs = {f.circuit.nodes.at("IN"), f.circuit.nodes.at("IN")};
    auto p = partition_blocks(f.circuit, o, f.table, inputs, rest(f.circuit, o));
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(p->unknowns[0], c.unknowns);
    std::size_t diodes = 0;
    for (const Device& d : p->devices[0]) {
      if (const Diode* dd = d.get_if<Diode>()) {
        ++diodes;
        if (c.merge) {
          EXPECT_EQ(dd->a, 2u);  // N1
          EXPECT_EQ(dd->k, 0u);
          // Equal diodes in series carry the same current and their voltages add, so one diode
          // with the same saturation current and twice n replaces them.
          EXPECT_EQ(dd->n, 2.0 * n0);
        }
      }
      // R1 also has 1e-3 S but ends at local node 2. Unpruned, D would be local node 3 and RD
      // would run from 2 to 3, hence the test on b.
      EXPECT_FALSE(d.get_if<R>() && d.get_if<R>()->g == 1e-3 && d.get_if<R>()->b == 3u);  // RD is gone
    }
    EXPECT_EQ(diodes, c.diodes);
    ASSERT_EQ(p->capacitors[0].size(), 1u);  // CQ is gone, C1 stays
    // D follows N1, Q (alias ground) is dropped; M stays only while unmerged.
    std::vector<std::pair<std::size_t, std::size_t>> owned = {{f.circuit.nodes.at("IN"), 1},
                                                              {f.circuit.nodes.at("N1"), 2},
                                                              {f.circuit.nodes.at("D"), 2}};
    // Two circuit nodes may share a local one, as N1 and D do, but the merged M has no local
    // voltage to report and so gets no entry.
    if (!c.merge) owned.push_back({f.circuit.nodes.at("M"), 3});
    EXPECT_EQ(p->owned[0], owned);
  }
}

TEST(Partition, SimplifiedNodeIsWrittenWithItsAliasVoltage) {
  const Prunable f;
  auto e = BlockEngine::create(f.circuit, f.options(), f.table, 1e-5);
  ASSERT_TRUE(e.ok()) << e.error();
  for (int i = 0; i < 20; ++i) e->process(0.3, 0.0);
  // Shows that N1 has left zero, so the equality below is not just zero against zero. That
  // equality is exact because D and N1 are written from the same local node.
  EXPECT_GT(e->x[f.circuit.nodes.at("N1")], 0.1);
  EXPECT_EQ(e->x[f.circuit.nodes.at("D")], e->x[f.circuit.nodes.at("N1")]);
}

}  // namespace
}  // namespace solver
