/*
 * Numbers the nets and internal nodes of a netlist and answers look-ups in the resulting map.
 * build_circuit runs one counter through three passes (nets, op-amp outputs, inductive parts), so
 * their order fixes each number. The compiler later finds internal nodes by the same reference
 * plus suffix, so the suffixes written here and those asked for there must agree. Of the functions
 * here, only node_or_add grows a circuit that is already built.
 */
#include "solver/src/lib/circuit.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "solver/src/lib/opamp_models.h"
#include "solver/src/lib/part_hash.h"

namespace solver {

namespace {

struct InductiveLayout {
  std::uint64_t hash;
  std::array<std::string_view, 2> suffixes;
  std::size_t count;
};

// Suffix order is numbering order: with the counter at 12, a kCoilLr part L1 gets "L1_xl" = 12 and
// "L1_e" = 13. `count` keeps the empty second suffix of the plain inductor out of the loop, which
// would otherwise add a node named by the bare reference.
constexpr std::array<InductiveLayout, 3> kInductiveLayouts{{
    {part_hashes::kInductor, {"_xl"}, 1},
    {part_hashes::kCoilLr, {"_xl", "_e"}, 2},
    {part_hashes::kCoilRl, {"_xl", "_m"}, 2},
}};

}  // namespace

base::Result<std::size_t> Circuit::internal_node(std::string_view name, std::string_view suffix) const {
  std::string full(name);
  full.append(suffix);
  auto it = nodes.find(full);
  if (it == nodes.end()) {
    std::string msg(name);
    msg.append(": chýba vnútorný uzol");
    return base::err(std::move(msg));
  }
  return it->second;
}

std::optional<std::size_t> Circuit::pin_node(std::span<const PinOverride> overrides, std::string_view ref,
                                             std::string_view pin) const {
  const std::string key = pin_key(ref, pin);
  const std::string* net = nullptr;
  auto ov = std::find_if(overrides.begin(), overrides.end(), [&](const PinOverride& o) { return o.pin == key; });
  if (ov != overrides.end()) {
    net = &ov->net;
  } else {
    auto it = netlist.pin_net.find(key);
    if (it == netlist.pin_net.end()) return std::nullopt;
    net = &it->second;
  }
  auto node = nodes.find(*net);
  if (node == nodes.end()) return std::nullopt;
  return node->second;
}

std::size_t Circuit::node_or_add(std::string_view name) {
  std::string key(name);
  // A number is drawn only after a miss, so repeated calls for one name leave no gaps. A system
  // sized from node_count before an insertion has no row for the new node.
  if (const auto it = nodes.find(key); it != nodes.end()) return it->second;
  const std::size_t node = node_count++;
  nodes.emplace(std::move(key), node);
  return node;
}

Circuit build_circuit(Netlist netlist) {
  Circuit c;
  c.netlist = std::move(netlist);
  c.nodes.insert_or_assign("GND", 0);
  std::size_t next = 1;

  std::vector<const std::string*> names;
  names.reserve(c.netlist.net_pins.size());
  for (const auto& [name, pins] : c.netlist.net_pins) names.push_back(&name);
  // std::string's operator< compares char_traits<char>, i.e. as unsigned bytes.
  std::sort(names.begin(), names.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  for (const std::string* name : names) {
    if (*name == "GND") continue;
    c.nodes.insert_or_assign(*name, next++);
  }

  for (const NetlistComponent& comp : c.netlist.components) {
    for (const OpampSection& section : opamp_sections(part_hash(comp.part))) {
      // A section without a connected output draws no number, so connecting one later shifts the
      // internal nodes after it.
      if (!c.netlist.pin_net.contains(pin_key(comp.ref, section.o))) continue;
      std::string name = comp.ref;
      name.append("_x").append(section.o);
      c.nodes.insert_or_assign(std::move(name), next++);
    }
  }

  for (const NetlistComponent& comp : c.netlist.components) {
    const std::uint64_t h = part_hash(comp.part);
    for (const InductiveLayout& layout : kInductiveLayouts) {
      if (layout.hash != h) continue;
      for (std::size_t s = 0; s < layout.count; ++s) {
        std::string name = comp.ref;
        name.append(layout.suffixes[s]);
        c.nodes.insert_or_assign(std::move(name), next++);
      }
    }
  }

  // This counts numbers drawn, not map entries. When a name is assigned twice the map is smaller
  // than node_count, so vectors and matrices must be sized from node_count.
  c.node_count = next;
  return c;
}

base::Result<Circuit> load_circuit_file(const std::string& path) {
  base::Result<Netlist> netlist = read_netlist_file(path);
  if (!netlist.ok()) return std::move(netlist).take_error();
  return build_circuit(std::move(netlist).take());
}

}  // namespace solver
