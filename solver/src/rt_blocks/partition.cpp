/*
 * Cuts one compiled circuit into self-contained blocks, each with its own local node numbers. Node
 * ownership and rails are settled first, because placing an element needs the complete owner list.
 * Placing then fills per-block element lists and collects the foreign nodes those elements touch.
 * Only after that is a map from engine to local numbers built for each block and its copies
 * rewritten through it, so a node missing from the map aborts instead of landing on a wrong
 * number. Bad indices are fatal, while mistakes in the table come back as error results.
 */
#include "solver/src/rt_blocks/partition.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "base/src/fatal.h"
#include "solver/src/mna/device_nodes.h"
#include "solver/src/rt_blocks/nodes_to_blocks.h"

namespace solver {
namespace {

// Marks a node without a local number; 0 cannot serve because it is ground's number in every
// block.
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
// A boundary node is held at the other block's voltage through 0.01 Ω.
constexpr double kBoundaryG = 100.0;
// Source resistance of an extra input without its own entry, Ω.
constexpr double kAuxDefaultR = 100.0;

std::optional<std::size_t> lookup(const Circuit& c, const std::string& name) {
  const auto it = c.nodes.find(name);
  if (it == c.nodes.end()) return std::nullopt;
  return it->second;
}

void check_node(std::size_t node, std::size_t count) {
  if (node >= count) base::fatal("partition_blocks: node beyond the circuit");
}

// The order of first meeting is kept because it becomes the local numbering; a duplicate would
// give one node two numbers and two holding sources.
void add_boundary(std::vector<std::size_t>& list, std::size_t node) {
  if (std::find(list.begin(), list.end(), node) == list.end()) list.push_back(node);
}

}  // namespace

// Works in place and reads the old number from the field it overwrites, so a device must pass
// through here only once.
void renumber_device(Device& d, std::span<const std::size_t> map) {
  for_each_node(d, [&](std::size_t& n) {
    if (n >= map.size() || map[n] == kNone) base::fatal("renumber_device: node without a number");
    n = map[n];
  });
}

std::vector<CapacitorItem> renumber_capacitors(std::span<const CapacitorItem> items, std::span<const std::size_t> map) {
  std::vector<CapacitorItem> out;
  out.reserve(items.size());
  for (const CapacitorItem& c : items) {
    if (c.a >= map.size() || c.b >= map.size() || map[c.a] == kNone || map[c.b] == kNone) {
      base::fatal("renumber_capacitors: node without a number");
    }
    out.push_back({.a = map[c.a], .b = map[c.b], .c = c.c});
  }
  return out;
}

base::Result<BlockPartition> partition_blocks(const Circuit& circuit, const ModelOptions& options,
                                              std::span<const BlockSpec> table,
                                              std::span<const std::size_t> input_nodes, std::span<const double> op) {
  // 1. Compile.
  base::Result<CompiledCircuit> compiled = compile_circuit(circuit, options, true);
  PELM_TRY(compiled);
  std::vector<Device>& devices = compiled->devices;
  const std::vector<CapacitorItem>& caps = compiled->capacitors;
  const std::size_t count = circuit.node_count;

  // 2. Freeze the linearised transistors at the operating point.
  for (Device& d : devices) {
    Bjt* q = d.get_if<Bjt>();
    if (q == nullptr || !q->lin || std::isfinite(q->lin->first)) continue;
    for (std::size_t k : {q->b, q->c, q->e}) {
      if (k >= op.size()) base::fatal("partition_blocks: transistor beyond the operating point");
    }
    // NPN with V(b) 0.65, V(e) 0, V(c) 5 gives (0.65, -4.35); PNP with V(b) 4.35, V(e) 5, V(c) 0
    // gives the same pair through s = -1.
    const double s = q->npn ? 1.0 : -1.0;
    q->lin = std::pair{s * (op[q->b] - op[q->e]), s * (op[q->b] - op[q->c])};
  }

  // 3. Ownership. Ground is never owned: it has no unknown.
  std::vector<NodeOwner> owners(count);
  for (std::size_t k = 0; k < table.size(); ++k) {
    for (const std::string& name : table[k].nodes) {
      const std::optional<std::size_t> node = lookup(circuit, name);
      if (!node || *node == 0) continue;
      check_node(*node, count);
      // A net listed twice in the same row is refused here too, which the numbering below relies
      // on: it hands out one number per listed name.
      if (owners[*node].owned) {
        return base::err("net " + name + " je v bloku " + table[owners[*node].block].name + " aj " + table[k].name);
      }
      owners[*node] = {true, k};
    }
  }

  // 4. Rails.
  std::vector<std::uint8_t> rails(count, 0);
  for (const Supply& s : options.supplies) {
    if (const std::optional<std::size_t> node = lookup(circuit, s.net)) {
      check_node(*node, count);
      rails[*node] = 1;
    }
  }
  const PartitionView view{rails, owners, &circuit, table};

  // 5.-6. Elements and capacitors to blocks (engine numbering for now).
  const std::size_t rows = table.size();
  std::vector<std::vector<Device>> own(rows);
  std::vector<std::vector<CapacitorItem>> own_caps(rows);
  std::vector<std::vector<std::size_t>> boundary(rows);
  // Unowned nodes and nodes of other blocks are treated alike. The terminals must have passed
  // check_node, since owners is indexed directly.
  const auto place = [&](std::size_t k, std::span<const std::size_t> terminals) {
    for (std::size_t t : terminals) {
      if (t == 0 || (owners[t].owned && owners[t].block == k)) continue;
      add_boundary(boundary[k], t);
    }
  };
  for (const Device& d : devices) {
    const ElementNodes e = element_nodes(d);
    for (std::size_t t : e.terminal_nodes()) check_node(t, count);
    auto r = nodes_to_blocks(view, e.driven_nodes(), e.terminal_nodes(), [&d] { return device_label(d); });
    PELM_TRY(r);
    // An empty answer leaves the element out of all blocks, and its nodes add no boundary either.
    if (!*r) continue;
    place(**r, e.terminal_nodes());
    own[**r].push_back(d);
  }
  for (const CapacitorItem& c : caps) {
    check_node(c.a, count);
    check_node(c.b, count);
    const std::size_t nodes[2] = {c.a, c.b};
    auto r = nodes_to_blocks(view, nodes, nodes, [&c] { return capacitor_label(c.a, c.b); });
    PELM_TRY(r);
    if (!*r) continue;
    place(**r, nodes);
    own_caps[**r].push_back(c);
  }

  // 7. Each block in local numbering.
  BlockPartition out;
  out.devices.resize(rows);
  out.capacitors.resize(rows);
  out.inputs.resize(rows);
  out.unknowns.resize(rows);
  out.owned.resize(rows);
  std::vector<std::size_t> map(count);
  for (std::size_t k = 0; k < rows; ++k) {
    // The map is shared by all rows, so numbers left from the previous block would make its nodes
    // look present in this one.
    std::fill(map.begin(), map.end(), kNone);
    map[0] = 0;
    std::size_t next = 1;
    std::vector<Device>& devs = out.devices[k];
    std::vector<PartitionInput>& inputs = out.inputs[k];
    for (const std::string& name : table[k].nodes) {
      const std::optional<std::size_t> node = lookup(circuit, name);
      if (!node || *node == 0) continue;
      map[*node] = next;
      out.owned[k].push_back({*node, next});
      ++next;
    }
    for (std::size_t p = 0; p < input_nodes.size(); ++p) {
      const std::size_t node = input_nodes[p];
      check_node(node, count);
      if (node == 0 || !owners[node].owned || owners[node].block != k) continue;
      double r = options.input_r;
      // Positions 0 and 1 use input_r; position 2 reads aux_input_r[0]. With a single entry there,
      // position 3 falls back to 100 Ω, that is 0.01 S.
      if (p >= 2) r = p - 2 < options.aux_input_r.size() ? options.aux_input_r[p - 2] : kAuxDefaultR;
      inputs.push_back({map[node], 1.0 / r, BlockInput{kEngineInput, p}});
    }
    // The conductance to ground and the input form a pair: unloaded, the node sits at 100 v / 100
    // = v, and drawing 1 mA from it shifts it by 10 µV. The input keeps the engine's node number,
    // the resistor the local one.
    const auto add_boundary_node = [&](std::size_t node) {
      map[node] = next;
      devs.push_back(R{.a = next, .b = 0, .g = kBoundaryG});
      inputs.push_back({next, kBoundaryG, BlockInput{kNodeInput, node}});
      ++next;
    };
    for (std::size_t node : boundary[k]) add_boundary_node(node);
    for (Device d : own[k]) {
      renumber_device(d, map);
      devs.push_back(std::move(d));
    }
    for (const LoadSpec& load : table[k].loads) {
      const std::optional<std::size_t> node = lookup(circuit, load.node);
      if (!node) continue;
      check_node(*node, count);
      // A boundary node is accepted as a load node because it is mapped by now; ground is refused,
      // and an unknown net was skipped above.
      if (*node == 0 || map[*node] == kNone) {
        return base::err("záťaž " + load.node + " nie je v bloku " + table[k].name);
      }
      std::size_t target = 0;
      if (!load.target.empty()) {
        const std::optional<std::size_t> t = lookup(circuit, load.target);
        if (!t) return base::err("záťaž " + load.node + ": cieľ " + load.target + " neexistuje");
        check_node(*t, count);
        // Mapping the target at once lets a second load on the same target reuse the number
        // instead of adding another holding source.
        if (map[*t] == kNone) add_boundary_node(*t);
        target = map[*t];
      }
      devs.push_back(R{.a = map[*node], .b = target, .g = 1.0 / load.resistance});
    }
    out.capacitors[k] = renumber_capacitors(own_caps[k], map);
    // next is one past the last number used: three owned and two boundary nodes leave it at 6, so
    // 5 unknowns.
    out.unknowns[k] = next - 1;
    if (options.prune_blocks) {
      out.unknowns[k] = simplify_block_network(devs, out.capacitors[k], inputs, out.owned[k], out.unknowns[k],
                                               options.merge_series);
    }
  }
  return out;
}

}  // namespace solver
