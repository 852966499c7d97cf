// Which block an element of a partitioned network belongs to.
//
// Every node of a block-table row belongs to that row's block. An element goes to the block
// that owns the nodes its current flows through (`driven`), the latest such row winning; ground
// and supply rails never decide. An element that drives owned and unowned nodes at once, or
// that touches owned nodes while driving only unowned ones, is an error; an element touching
// no owned node belongs to no block.
//
// Errors:
//   "{label}: uzly {names} nemajú blok (blok {block})"  driven nodes split; block = the latest owner
//   "{label}: uzly {names} nemajú blok"                  none driven owned, a terminal owned
// names: the unowned driven nodes in `driven` order, each by the first name the circuit's node
// map gives for it (empty when none), joined with ",".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/src/result.h"
#include "solver/src/lib/block_spec.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/compile_circuit.h"
#include "solver/src/mna/device.h"

namespace solver {

struct NodeOwner {
  bool owned = false;
  std::size_t block = 0;  // row of the block table
};

// Read-only view the partitioner prepares: one rail flag and one owner per circuit node.
struct PartitionView {
  std::span<const std::uint8_t> rails;
  std::span<const NodeOwner> owners;
  const Circuit* circuit = nullptr;
  std::span<const BlockSpec> table;
};

// The block of one element, none when it belongs to no block, or the error text. `label` is
// called only to build an error text.
base::Result<std::optional<std::size_t>> nodes_to_blocks(const PartitionView& view, std::span<const std::size_t> driven,
                                                         std::span<const std::size_t> terminals,
                                                         const std::function<std::string()>& label);

// The device's text form.
std::string device_label(const Device& d);
// "C {a}-{b}".
std::string capacitor_label(std::size_t a, std::size_t b);

// The nodes a device's current flows through and all its nodes, in field order:
//   R, Diode, DiodeRs, Isrc, Noise, Noise1f, NlCap: a, b / a, b      Bjt: c, b, e / c, b, e
//   Pmos, Njfet: d, s / d, g, s     OpAmp: o / p, m, o     OpAmp2: x, o / p, m, x, o
//   Gyr: a, b, c, d / a, b, c, d
struct ElementNodes {
  std::array<std::size_t, 4> driven{};
  std::size_t driven_count = 0;
  std::array<std::size_t, 4> terminals{};
  std::size_t terminal_count = 0;

  std::span<const std::size_t> driven_nodes() const { return {driven.data(), driven_count}; }
  std::span<const std::size_t> terminal_nodes() const { return {terminals.data(), terminal_count}; }
};
ElementNodes element_nodes(const Device& d);

}  // namespace solver
