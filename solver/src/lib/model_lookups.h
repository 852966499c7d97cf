// Lookup helpers of the library's other board models: option adjustments that leave out the
// parts a dedicated model replaces, a value read through a pin's net, op-amp internal node
// names, a coil's winding in a built engine and the collection of net names into nodes.
//
// The engine lookups take the engine's node-name map (BlockEngine::node_names, or that of any
// engine or circuit: net name → node index).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/src/result.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/model_options.h"
#include "solver/src/mna/device.h"

namespace solver {

// A copy in which every part of the composite model's side circuit not yet excluded is
// appended to `excluded` (list order), and the node that the auxiliary block drives is
// appended to `aux_inputs` unless already there. Applying it twice equals applying it once.
ModelOptions options_for_aux_block(const ModelOptions& options);

// A copy in which every part of the fast engine's closed-form section not yet excluded is
// appended to `excluded` (list order).
ModelOptions options_excluding_closed_form(const ModelOptions& options);

// The entry of voltages for the net of a pin key ("ref.pin") in the netlist; none when the
// netlist has no such pin or the map no such net.
std::optional<double> alias_value(const Circuit& circuit, const std::map<std::string, double>& voltages,
                                  std::string_view pin_key);

// "{ref}_x{pin}": the internal node of an op-amp section whose output is `pin`.
std::string x_node_name(std::string_view ref, std::string_view pin);

struct CoilWinding {
  std::size_t net_node = 0;      // the stored net
  std::size_t winding_node = 0;  // the coil's internal node "{ref}_m"
  double resistance = 0.0;       // Ω: the options' resistance override of the coil, else 5.0
};

// The stored coil and net of the coil lookup in an engine's node map; none when either node
// is missing.
std::optional<CoilWinding> coil_winding_lookup(const NodeMap& engine_nodes, const ModelOptions& options);

// The node of every name, in order; the first name missing from the map is the error
// "chýba net {name}". An empty list gives an empty result.
base::Result<std::vector<std::size_t>> net_nodes_next(std::span<const std::string> names, const NodeMap& engine_nodes);

}  // namespace solver
