/*
 * Finds the nodes a circuit uses by compiling it and marking what the compiled devices and
 * capacitors touch, then adds the named inputs. The marks are indexed by node number; a final pass
 * over the circuit's name map turns them back into names for the single block.
 */
#include "solver/src/m9/whole_circuit_table.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/src/fatal.h"
#include "solver/src/lib/compile_circuit.h"
#include "solver/src/mna/device_nodes.h"

namespace solver {

namespace {

void mark(std::vector<bool>& used, std::size_t node) {
  if (node >= used.size()) base::fatal("m9_block_table: node beyond the circuit");
  used[node] = true;
}

void mark_device(std::vector<bool>& used, const Device& d) {
  for_each_node(d, [&](std::size_t node) { mark(used, node); });
}

// A name the circuit does not have is skipped silently, while a known name marks its node even if
// no device touches it.
void mark_name(std::vector<bool>& used, const Circuit& circuit, const std::string& name) {
  if (const auto it = circuit.nodes.find(name); it != circuit.nodes.end()) mark(used, it->second);
}

}  // namespace

base::Result<std::vector<BlockSpec>> m9_block_table(const Circuit& circuit, const ModelOptions& options) {
  base::Result<CompiledCircuit> compiled = compile_circuit(circuit, options, true);
  if (!compiled.ok()) return std::move(compiled).take_error();
  std::vector<bool> used(circuit.node_count, false);
  for (const Device& d : compiled->devices) mark_device(used, d);
  for (const CapacitorItem& c : compiled->capacitors) {
    mark(used, c.a);
    mark(used, c.b);
  }
  for (const std::string& name : options.aux_inputs) mark_name(used, circuit, name);
  mark_name(used, circuit, options.input1);

  std::vector<std::pair<std::size_t, std::string>> found;
  for (const auto& [name, node] : circuit.nodes) {
    // Node 0 may be marked like any other and is dropped only here. Two names for one node are
    // both listed.
    if (node != 0 && node < used.size() && used[node]) found.emplace_back(node, name);
  }
  // Makes the result independent of the map's iteration order: (3, b), (1, z), (3, a) becomes z,
  // a, b.
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  names.reserve(found.size());
  for (auto& [node, name] : found) names.push_back(std::move(name));
  return std::vector<BlockSpec>{{std::nullopt, "cesta", std::move(names), {}, false}};
}

}  // namespace solver
