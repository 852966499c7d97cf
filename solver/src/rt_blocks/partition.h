// Partition of a compiled network into the blocks of a block table.
//
// Every node a row names belongs to that row's block (local numbers 1, 2, ... in the row's
// order). Each element and capacitor goes to the block that owns the nodes its current flows
// through (nodes_to_blocks); the nodes it touches that its block does not own become boundary
// nodes of the block, each held by a 0.01 Ω Norton source at the engine's voltage of that node.
// Engine inputs whose node a block owns drive it behind their source resistance. Loads of a row
// add a resistor from one of its nodes to ground or to another node.
//
// Local numbering: owned nodes, then boundary nodes in the order first met (elements in circuit
// order, capacitors in circuit order, then load targets). Device list: one 100 S conductance per
// boundary node met through an element or capacitor, the block's elements in circuit order,
// then per load an optional boundary conductance for its target and the load resistor. Input
// list: the engine inputs the block owns (by position), then the boundary nodes in order.
//
// Errors: the compiler's, "net {} je v bloku {} aj {}" (node, first row, second row), those of
// nodes_to_blocks, "záťaž {} nie je v bloku {}" (load node, row) and "záťaž {}: cieľ {} neexistuje"
// (load node, target).
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "base/src/result.h"
#include "solver/src/lib/block_spec.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/compile_circuit.h"
#include "solver/src/lib/model_options.h"
#include "solver/src/mna/device.h"
#include "solver/src/rt_blocks/block.h"

namespace solver {

// A Norton-driven input of a block: conductance × the source's value flows into `node`.
struct PartitionInput {
  std::size_t node = 0;  // local
  double conductance = 0.0;
  BlockInput source;
};

inline constexpr std::uint8_t kEngineInput = 0;
inline constexpr std::uint8_t kNodeInput = 1;

// One entry per table row in every list.
struct BlockPartition {
  std::vector<std::vector<Device>> devices;
  std::vector<std::vector<CapacitorItem>> capacitors;
  std::vector<std::vector<PartitionInput>> inputs;
  std::vector<std::size_t> unknowns;
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> owned;  // (engine node, local)
};

// op: one voltage per circuit node, index 0 ground. Linearised transistors (lin present with a
// non-finite first value) are frozen at it: lin = (s (V(b) - V(e)), s (V(b) - V(c))), s = +1
// NPN, -1 PNP. With options.prune_blocks each block is simplified (simplify_block_network,
// options.merge_series).
base::Result<BlockPartition> partition_blocks(const Circuit& circuit, const ModelOptions& options,
                                              std::span<const BlockSpec> table,
                                              std::span<const std::size_t> input_nodes, std::span<const double> op);

// Simplifies one block in place and answers its new number of unknowns. Nodes of inputs are
// kept. Repeatedly: a resistor hanging alone from a node is removed (the node follows the
// resistor's other end), a capacitor alone on a node is removed (the node follows ground);
// with merge_series, two equal diodes without breakdown in series through an otherwise free
// node become one diode of the summed emission coefficient. Survivors are renumbered in
// order; owned pairs follow their node (at most 64 links) and are dropped when it reaches
// ground.
std::size_t simplify_block_network(std::vector<Device>& devices, std::vector<CapacitorItem>& capacitors,
                                   std::vector<PartitionInput>& inputs,
                                   std::vector<std::pair<std::size_t, std::size_t>>& owned, std::size_t unknowns,
                                   bool merge_series);

// Both nodes of each item through map (indexed by the old node number).
std::vector<CapacitorItem> renumber_capacitors(std::span<const CapacitorItem> items, std::span<const std::size_t> map);

// Every node field of d through map.
void renumber_device(Device& d, std::span<const std::size_t> map);

}  // namespace solver
