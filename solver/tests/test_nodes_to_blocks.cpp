/*
 * Works out which block an element belongs to from the owners of its nodes, and checks the error
 * text when part of the element is owned but a node it drives has no block. One nine-node View
 * supplies the partition. The check helper splits a device into driven and terminal nodes, passes
 * both lists to nodes_to_blocks and compares the block or the message. The last test pins down
 * those two lists for several device kinds, since the block choice depends on the difference
 * between them.
 */
#include "solver/src/rt_blocks/nodes_to_blocks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace solver {
namespace {

// Nodes 0..8: 1..3 owned by blocks 0, 1, 2 as below, 4 a rail, 5 owned by block 3, 6 and 7
// unowned, 8 unowned and without a name.
struct View {
  Circuit circuit;
  std::vector<std::uint8_t> rails = {0, 0, 0, 0, 1, 0, 0, 0, 0};
  // Indexed by node number, in step with rails. {false, 0} means no owner, not block 0.
  std::vector<NodeOwner> owners = {{false, 0}, {true, 0},  {true, 1},  {true, 2}, {false, 0},
                                   {true, 3},  {false, 0}, {false, 0}, {false, 0}};
  // The row index is the block number used in owners, and the row's name is what an error prints:
  // node 3 is owned by block 2, so its message ends in "(blok treti)".
  std::vector<BlockSpec> table = {{std::nullopt, "prvy", {}, {}, false},
                                  {std::nullopt, "druhy", {}, {}, false},
                                  {std::nullopt, "treti", {}, {}, false},
                                  {std::nullopt, "stvrty", {}, {}, false}};
  View() {
    circuit.nodes = {{"GND", 0}, {"A", 1}, {"B", 2}, {"C", 3}, {"VP", 4}, {"E", 5}, {"F", 6}, {"G", 7}};
    // One more than the named nodes, so node 8 exists without a name and shows up in a message as
    // an empty item between two commas.
    circuit.node_count = 9;
  }
  // The result holds the address of this object's circuit, so the View must outlive it.
  PartitionView view() const { return {rails, owners, &circuit, table}; }
};

struct Expect {
  std::optional<std::size_t> block;
  std::string error;  // empty: no error expected
};

// A non-empty expected error takes precedence and the expected block is then not looked at. A
// failed ASSERT leaves only this helper, so the remaining rows of a table still run.
void check(const View& v, const Device& d, const Expect& e) {
  const ElementNodes n = element_nodes(d);
  int calls = 0;
  auto r = nodes_to_blocks(v.view(), n.driven_nodes(), n.terminal_nodes(), [&] {
    ++calls;
    return device_label(d);
  });
  if (!e.error.empty()) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), e.error);
    EXPECT_EQ(calls, 1);
    return;
  }
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, e.block);
  EXPECT_EQ(calls, 0);  // the label is built only for an error
}

TEST(NodesToBlocks, ElementsOfEveryShape) {
  const View v;
  // The failing devices are built ahead of the table because their expected messages start with
  // their own fmt() text.
  const Device opamp_out_unowned = OpAmp{.p = 2, .m = 0, .o = 6, .gain = 1e5, .vmax = 13.0, .gout = 0.01};
  const Device pmos = Pmos{.d = 2, .g = 6, .s = 7, .kp = 1e-3, .vt = -2.0, .lambda = 0.01};
  const Device split_r = R{.a = 3, .b = 6, .g = 1.0};
  // Node 1 is owned by block 0; the other three are reported in the order b, c, d, not by number:
  // 7 is G, 8 has no name, 6 is F, giving "G,,F".
  const Device two_missing = Gyr{.a = 1, .b = 7, .c = 8, .d = 6, .g = 1e-3};
  struct Case {
    const char* name;
    Device device;
    Expect expected;
  };
  const Case cases[] = {
      {"resistor from block 2 to ground", R{.a = 3, .b = 0, .g = 1.0}, {2, ""}},
      {"resistor from a rail to ground", R{.a = 4, .b = 0, .g = 1.0}, {std::nullopt, ""}},
      {"resistor from a rail to block 1", R{.a = 4, .b = 2, .g = 1.0}, {1, ""}},
      {"diode between blocks 0 and 3: the later row", Diode{.a = 1, .k = 5, .is_ = 1e-14, .n = 1.0}, {3, ""}},
      {"op-amp with owned output, unowned inputs",
       OpAmp{.p = 6, .m = 7, .o = 1, .gain = 1e5, .vmax = 13.0, .gout = 0.01},
       {0, ""}},
      {"op-amp output unowned, an input owned",
       opamp_out_unowned,
       {std::nullopt, opamp_out_unowned.fmt() + ": uzly F nemajú blok"}},
      {"op-amp with nothing owned",
       OpAmp{.p = 6, .m = 7, .o = 6, .gain = 1e5, .vmax = 13.0, .gout = 0.01},
       {std::nullopt, ""}},
      {"pmos: source unowned, gate ignored", pmos, {std::nullopt, pmos.fmt() + ": uzly G nemajú blok (blok druhy)"}},
      {"resistor split between a block and nothing",
       split_r,
       {std::nullopt, split_r.fmt() + ": uzly F nemajú blok (blok treti)"}},
      {"two missing nodes, one nameless, driven order",
       two_missing,
       {std::nullopt, two_missing.fmt() + ": uzly G,,F nemajú blok (blok prvy)"}},
      {"element outside every block", R{.a = 6, .b = 7, .g = 1.0}, {std::nullopt, ""}},
      {"OpAmp2 drives x and o", OpAmp2{.p = 6, .m = 7, .x = 5, .o = 5, .gm = 0.01}, {3, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check(v, c.device, c.expected);
  }
}

TEST(NodesToBlocks, CapacitorLabelAndNodes) {
  View v;
  // Moves node 5 from block 3 to block 1, which is why the message names druhy and not stvrty.
  v.owners[5] = {true, 1};
  // A capacitor is given here as a bare node pair, so the same two nodes serve as driven and
  // terminal nodes.
  const std::size_t nodes[2] = {5, 7};
  auto r = nodes_to_blocks(v.view(), nodes, nodes, [] { return capacitor_label(5, 7); });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "C 5-7: uzly G nemajú blok (blok druhy)");
}

TEST(NodesToBlocks, DrivenAndTerminalNodesOfEachKind) {
  struct Case {
    const char* name;
    Device device;
    std::vector<std::size_t> driven, terminals;
  };
  // Control inputs such as the Njfet gate and the op-amp's p and m are terminals but not driven.
  // Order follows the device fields, so NlCap with a = 4, b = 2 gives {4, 2}, unsorted.
  const Case cases[] = {
      {"R", R{.a = 1, .b = 2}, {1, 2}, {1, 2}},
      {"Bjt", Bjt{.c = 1, .b = 2, .e = 3}, {1, 2, 3}, {1, 2, 3}},
      {"Njfet", Njfet{.d = 1, .g = 2, .s = 3}, {1, 3}, {1, 2, 3}},
      {"OpAmp", OpAmp{.p = 1, .m = 2, .o = 3}, {3}, {1, 2, 3}},
      {"OpAmp2", OpAmp2{.p = 1, .m = 2, .x = 3, .o = 4}, {3, 4}, {1, 2, 3, 4}},
      {"Gyr", Gyr{.a = 1, .b = 2, .c = 3, .d = 4}, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"NlCap", NlCap{.a = 4, .b = 2}, {4, 2}, {4, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ElementNodes n = element_nodes(c.device);
    EXPECT_EQ(std::vector<std::size_t>(n.driven_nodes().begin(), n.driven_nodes().end()), c.driven);
    EXPECT_EQ(std::vector<std::size_t>(n.terminal_nodes().begin(), n.terminal_nodes().end()), c.terminals);
  }
}

}  // namespace
}  // namespace solver
