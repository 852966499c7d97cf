/*
 * Assigns a circuit element to the block that owns the nodes it drives, or reports why it cannot.
 * element_nodes splits a device's nodes into driven nodes and terminals, and nodes_to_blocks
 * checks those lists against the owners in the view. Driven nodes settle the block; terminals are
 * consulted only when no driven node is owned. The label functions supply the text that opens an
 * error.
 */
#include "solver/src/rt_blocks/nodes_to_blocks.h"

#include <type_traits>
#include <variant>

namespace solver {
namespace {

// Ground is tested first, so node 0 is ignored whatever its rail flag says.
bool ignored(const PartitionView& view, std::size_t node) { return node == 0 || view.rails[node] != 0; }

// A node without a name leaves an empty place between the commas.
std::string node_names(const PartitionView& view, const std::vector<std::size_t>& missing) {
  std::string out;
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (i > 0) out += ',';
    for (const auto& [name, node] : view.circuit->nodes) {
      if (node == missing[i]) {
        out += name;
        break;
      }
    }
  }
  return out;
}

}  // namespace

base::Result<std::optional<std::size_t>> nodes_to_blocks(const PartitionView& view, std::span<const std::size_t> driven,
                                                         std::span<const std::size_t> terminals,
                                                         const std::function<std::string()>& label) {
  std::optional<std::size_t> block;
  std::vector<std::size_t> missing;
  for (std::size_t node : driven) {
    if (ignored(view, node)) continue;
    const NodeOwner& o = view.owners[node];
    if (o.owned) {
      // Driven nodes in rows 2 and 5 give 5, in either order.
      if (!block || o.block > *block) block = o.block;
    } else {
      missing.push_back(node);
    }
  }
  if (block) {
    if (missing.empty()) return block;
    return base::err(label() + ": uzly " + node_names(view, missing) + " nemajú blok (blok " + view.table[*block].name +
                     ")");
  }
  // An Njfet with an owned gate but unowned drain and source fails here. If its drain and source
  // are rails, nothing is missing and it belongs to no block.
  for (std::size_t node : terminals) {
    if (ignored(view, node) || !view.owners[node].owned) continue;
    if (!missing.empty()) return base::err(label() + ": uzly " + node_names(view, missing) + " nemajú blok");
    break;
  }
  return std::optional<std::size_t>{};
}

std::string device_label(const Device& d) { return d.fmt(); }

std::string capacitor_label(std::size_t a, std::size_t b) { return "C " + std::to_string(a) + "-" + std::to_string(b); }

ElementNodes element_nodes(const Device& d) {
  ElementNodes e;
  // Appends to arrays of four entries without a bounds check, so neither list may exceed four
  // nodes.
  const auto set = [&e](std::initializer_list<std::size_t> dr, std::initializer_list<std::size_t> te) {
    for (std::size_t v : dr) e.driven[e.driven_count++] = v;
    for (std::size_t v : te) e.terminals[e.terminal_count++] = v;
  };
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        // The final branch takes every kind not named before it and needs fields a and b; a kind
        // without them does not compile.
        if constexpr (std::is_same_v<K, Diode> || std::is_same_v<K, DiodeRs>) {
          set({k.a, k.k}, {k.a, k.k});
        } else if constexpr (std::is_same_v<K, Bjt>) {
          set({k.c, k.b, k.e}, {k.c, k.b, k.e});
        } else if constexpr (std::is_same_v<K, Pmos> || std::is_same_v<K, Njfet>) {
          set({k.d, k.s}, {k.d, k.g, k.s});
        } else if constexpr (std::is_same_v<K, OpAmp>) {
          set({k.o}, {k.p, k.m, k.o});
        } else if constexpr (std::is_same_v<K, OpAmp2>) {
          set({k.x, k.o}, {k.p, k.m, k.x, k.o});
        } else if constexpr (std::is_same_v<K, Gyr>) {
          set({k.a, k.b, k.c, k.d}, {k.a, k.b, k.c, k.d});
        } else {
          set({k.a, k.b}, {k.a, k.b});
        }
      },
      d.kind);
  return e;
}

}  // namespace solver
