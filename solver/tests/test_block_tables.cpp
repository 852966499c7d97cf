// Block tables of the other models: rows, names, loads and slow flags as the models use them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solver/generated/composite_stored.h"
#include "solver/generated/fast_stored.h"
#include "solver/generated/m11_stored.h"
#include "solver/generated/m12_stored.h"
#include "solver/generated/names_stored.h"
#include "solver/src/lib/block_tables.h"
#include "solver/src/m12/m12_tables.h"

namespace solver {
namespace {

namespace st = skryte;

// Expected form of one load, compared field by field with the row's node, resistance and target.
struct Load {
  std::string node;
  double r;
  std::string target;
};

// Checks one table row in full: name, node list in order, slow flag and loads in order. It also
// requires theta to be unset, so a row that gains its own theta fails here whichever table it
// belongs to.
void expect_row(const BlockSpec& row, const std::string& name, const std::vector<std::string>& nodes,
                const std::vector<Load>& loads, bool slow) {
  // Many rows fail from the same few lines below; the trace adds the expected name so a failure
  // can be tied to its row.
  SCOPED_TRACE(name);
  EXPECT_FALSE(row.theta.has_value());
  EXPECT_EQ(row.name, name);
  EXPECT_EQ(row.nodes, nodes);
  EXPECT_EQ(row.slow, slow);
  // A fatal check leaves this helper only, so the caller goes on to its next row. It must come
  // before the loop, which indexes row.loads by the length of the expected list.
  ASSERT_EQ(row.loads.size(), loads.size());
  for (std::size_t i = 0; i < loads.size(); ++i) {
    EXPECT_EQ(row.loads[i].node, loads[i].node);
    // Exact comparison of doubles: the table has to hold the very value written in the test, with
    // no tolerance.
    EXPECT_EQ(row.loads[i].resistance, loads[i].r);
    EXPECT_EQ(row.loads[i].target, loads[i].target);
  }
}

TEST(BlockTables, CompositeNetworkA) {
  const auto& t = COMPOSITE_TABLE_A();
  const auto& n = st::CMP_BLOCKS_A();
  // The loop below runs to t.size() but indexes nine list pointers, so the size has to be settled
  // first.
  ASSERT_EQ(t.size(), 9u);
  const std::vector<std::string>* lists[] = {&st::CMP_LIST_A0(), &st::CMP_LIST_A1(), &st::CMP_LIST_A2(),
                                             &st::CMP_LIST_A3(), &st::CMP_LIST_A4(), &st::CMP_LIST_A5(),
                                             &st::CMP_LIST_A6(), &st::CMP_LIST_A7(), &st::CMP_LIST_A8()};
  for (std::size_t k = 0; k < t.size(); ++k) {
    std::vector<Load> loads;
    // Row 3 is the one row with loads here. Their order counts, because expect_row pairs them by
    // index.
    if (k == 3) {
      loads = {{st::CMP_LOAD_P(), 470000.0, st::CMP_LOAD_Q()}, {st::CMP_LOAD_R(), 33000.0, st::CMP_LOAD_S()}};
    }
    expect_row(t[k], n[k], *lists[k], loads, k == 6 || k == 7);
  }
  // Q is the node the auxiliary block drives; P is its second input; A6 has no predictor.
  EXPECT_EQ(st::CMP_LOAD_Q(), st::CMP_AUX_NODE());
  EXPECT_EQ(st::CMP_LOAD_P(), st::CMP_AUX_IN2());
  EXPECT_EQ(st::CMP_PREDICTOR_OFF_BLOCK(), t[6].name);
  // Compares addresses, not contents: a second call must hand back the same table object, so
  // references taken at different times refer to one table.
  EXPECT_EQ(&t, &COMPOSITE_TABLE_A());
}

TEST(BlockTables, CompositeAuxNetworkAHasNoSlowRow) {
  const auto& t = COMPOSITE_AUX_TABLE_A();
  const auto& n = st::CMP_BLOCKS_A();
  ASSERT_EQ(t.size(), 7u);
  // Maps each row to its name in network A's list. Indices 6 and 7, the slow rows there, are left
  // out, so row 6 here is checked against name 8 and list A8P.
  const std::size_t names[] = {0, 1, 2, 3, 4, 5, 8};
  const std::vector<std::string>* lists[] = {&st::CMP_LIST_A0P(), &st::CMP_LIST_A1P(), &st::CMP_LIST_A2P(),
                                             &st::CMP_LIST_A3P(), &st::CMP_LIST_A4P(), &st::CMP_LIST_A5P(),
                                             &st::CMP_LIST_A8P()};
  for (std::size_t k = 0; k < t.size(); ++k) {
    std::vector<Load> loads;
    // Of the two loads on row 3 in network A, only the 33000.0 one from R to S is expected here.
    if (k == 3) loads = {{st::CMP_LOAD_R(), 33000.0, st::CMP_LOAD_S()}};
    expect_row(t[k], n[names[k]], *lists[k], loads, false);
  }
}

TEST(BlockTables, CompositeNetworkB) {
  const auto& t = COMPOSITE_TABLE_B();
  ASSERT_EQ(t.size(), 5u);
  const std::vector<std::string>* lists[] = {&st::CMP_LIST_B0(), &st::CMP_LIST_B1(), &st::CMP_LIST_B2(),
                                             &st::CMP_LIST_B3(), &st::CMP_LIST_B4()};
  // The empty braces are the expected loads: a load on any of these five rows fails the size check
  // in expect_row.
  for (std::size_t k = 0; k < t.size(); ++k) expect_row(t[k], st::CMP_BLOCKS_B()[k], *lists[k], {}, false);
}

TEST(BlockTables, FastEngineBoard) {
  const auto& t = FAST_ENGINE_TABLE();
  ASSERT_EQ(t.size(), 7u);
  const auto& node = st::FAST_SECTION_NODES();
  // Fixes the length before the fixed indices below, the highest of which is 20.
  ASSERT_EQ(node.size(), 23u);
  const std::vector<std::string>* lists[] = {&st::FAST_LIST_F0(), &st::FAST_LIST_F1(), &st::FAST_LIST_F2(),
                                             &st::FAST_LIST_F3(), &st::FAST_LIST_F4(), &st::FAST_LIST_F5(),
                                             &st::FAST_LIST_F6()};
  for (std::size_t k = 0; k < t.size(); ++k) {
    std::vector<Load> loads;
    // The first load hangs on node[6], which the end of this test also requires to be the input
    // node.
    if (k == 2) loads = {{node[6], 47000.0, ""}, {st::FAST_LOAD_T(), 15400.0, st::FAST_LOAD_U()}};
    if (k == 5) loads = {{node[12], 10000.0, node[14]}};
    // Rows 4, 5 and 6 are the slow ones; rows 0 to 3 are not.
    expect_row(t[k], st::FAST_BLOCKS()[k], *lists[k], loads, k >= 4);
  }
  // Nodes 17 and 21 are the rails.
  EXPECT_EQ(node[16], st::FAST_RAIL_POS());
  // Node numbers count from 1 and the vector from 0, so node 21 is node[20].
  EXPECT_EQ(node[20], st::FAST_RAIL_NEG());
  EXPECT_EQ(st::FAST_NODE_IN(), node[6]);
}

TEST(BlockTables, TwinBoard) {
  const auto& whole = M12_BOARD_TABLE();
  ASSERT_EQ(whole.size(), 3u);
  // Shared by the whole-board row and the corrector's own table, so the two can't drift apart in
  // this load.
  const std::vector<Load> corrector_load = {{st::M12_BACK_IN(), 30000.0, ""}};
  expect_row(whole[0], st::M12_BLOCK_M0(), st::M12_LIST_M0(), {}, false);
  expect_row(whole[1], st::M12_BLOCK_M1(), st::M12_LIST_M1(), corrector_load, false);
  expect_row(whole[2], st::M12_BLOCK_M2(), st::M12_LIST_M2(), {}, false);
  ASSERT_EQ(M12_FRONT_TABLE().size(), 1u);
  expect_row(M12_FRONT_TABLE()[0], st::M12_BLOCK_M0(), st::M12_LIST_M0(), {}, false);
  ASSERT_EQ(M12_CORRECTOR_TABLE().size(), 1u);
  // The stand-alone corrector row has the same name and load as whole[1], but its node list is the
  // stored one with the nodes m12_row_nodes puts in front.
  expect_row(M12_CORRECTOR_TABLE()[0], st::M12_BLOCK_M1(), m12_row_nodes(st::M12_CORRECTOR_IN(), st::M12_LIST_M1()),
             corrector_load, false);
  // One back row: the twin board has no slow detector.
  ASSERT_EQ(M12_BACK_TABLE().size(), 1u);
  expect_row(M12_BACK_TABLE()[0], st::M12_BLOCK_M2(), m12_row_nodes(st::M12_BACK_IN(), st::M12_LIST_M2()), {}, false);
  ASSERT_EQ(M12_CORRECTOR_LOADS().size(), 1u);
  // Pins the order with made-up names: the given node first, then the second input, then the list
  // unchanged, so two listed nodes give four.
  const std::vector<std::string> nodes = m12_row_nodes("X", {"a", "b"});
  EXPECT_EQ(nodes, (std::vector<std::string>{"X", st::M11_INPUT2(), "a", "b"}));
}

TEST(BlockTables, TablesNothingUses) {
  const auto& s = SECTION_TABLE();
  ASSERT_EQ(s.size(), 3u);
  // Both loads have the same resistance, so only their node and target tell them apart, and
  // swapping them would fail.
  expect_row(
      s[0], "vstup", st::SECTION_LIST_V(),
      {{st::SECTION_LOAD_V1(), 562.0, st::SECTION_LOAD_V2()}, {st::SECTION_LOAD_V3(), 562.0, st::SECTION_LOAD_V4()}},
      false);
  expect_row(s[1], "atenuátor", st::SECTION_LIST_W(), {}, false);
  expect_row(s[2], "výstup", st::SECTION_LIST_O(), {}, false);
  // Copied because the inserts below extend it. The single path row must list the nodes of the
  // three sections end to end, in the order V, W, O.
  std::vector<std::string> path = st::SECTION_LIST_V();
  path.insert(path.end(), st::SECTION_LIST_W().begin(), st::SECTION_LIST_W().end());
  path.insert(path.end(), st::SECTION_LIST_O().begin(), st::SECTION_LIST_O().end());
  ASSERT_EQ(PATH_TABLE().size(), 1u);
  // No loads are expected here, although the first section row, whose nodes open this path, has
  // two.
  expect_row(PATH_TABLE()[0], "cesta", path, {}, false);
  const auto& g = TWO_BLOCK_TABLE();
  ASSERT_EQ(g.size(), 2u);
  expect_row(g[0], st::TWO_BLOCK_G0(), st::TWO_BLOCK_LIST_G0(), {}, false);
  expect_row(g[1], st::TWO_BLOCK_G1(), st::TWO_BLOCK_LIST_G1(), {}, false);
}

}  // namespace
}  // namespace solver
