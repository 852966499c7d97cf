// Circuit: a Netlist with its nodes numbered.
//
// Numbering (deterministic: independent of the order of nets in the text and of map order):
//   1. "GND" is node 0, whether or not a net of that name exists;
//   2. the other net names, sorted byte-wise, get 1, 2, ... (nets without pins too);
//   3. for each component in text order and each op-amp section of its part kind whose output
//      pin is on a net, the internal node "{ref}_x{out}";
//   4. for each component in text order, the internal nodes of inductive parts: "{ref}_xl",
//      then "{ref}_e" or "{ref}_m" for the coils.
// A later name that equals an earlier one takes over the entry; the earlier number then
// belongs to no name. `node_count` is the next free number, ground included.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/src/result.h"
#include "solver/src/lib/model_options.h"
#include "solver/src/lib/netlist.h"

namespace solver {

struct Circuit {
  Netlist netlist;
  std::unordered_map<std::string, std::size_t> nodes;
  std::size_t node_count = 0;

  // Node of the internal node "{name}{suffix}", or the error "{name}: chýba vnútorný uzol".
  base::Result<std::size_t> internal_node(std::string_view name, std::string_view suffix) const;

  // Node of pin `pin` of component `ref`. The first override with that pin key decides (none
  // when its net has no node); otherwise the netlist's net of the pin, or none.
  std::optional<std::size_t> pin_node(std::span<const PinOverride> overrides, std::string_view ref,
                                      std::string_view pin) const;

  // The node of `name`; an unknown name gets number node_count, which then grows by one.
  std::size_t node_or_add(std::string_view name);
};

Circuit build_circuit(Netlist netlist);

// read_netlist_file, then build_circuit; the reader's error unchanged.
base::Result<Circuit> load_circuit_file(const std::string& path);

}  // namespace solver
