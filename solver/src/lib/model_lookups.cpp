/*
 * Derives adjusted option records for boards in which a dedicated model replaces part of the
 * circuit, and resolves stored or given names to nodes, voltages and coil windings. The option
 * functions change a clone and append only entries not yet there, so the caller's record stays as
 * it was. The lookups add nothing to the maps they search; an absent name comes back as none or as
 * an error.
 */
#include "solver/src/lib/model_lookups.h"

#include <algorithm>

#include "solver/generated/composite_stored.h"
#include "solver/generated/fast_stored.h"
#include "solver/generated/names_stored.h"

namespace solver {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

void exclude_all(ModelOptions& o, const std::vector<std::string>& refs) {
  for (const std::string& ref : refs) {
    // Tested against the growing list, so a reference that occurs twice in refs is still appended
    // once.
    if (!contains(o.excluded, ref)) o.excluded.push_back(ref);
  }
}

std::optional<std::size_t> find(const NodeMap& nodes, const std::string& name) {
  const auto it = nodes.find(name);
  if (it == nodes.end()) return std::nullopt;
  return it->second;
}

}  // namespace

ModelOptions options_for_aux_block(const ModelOptions& options) {
  ModelOptions o = options.clone();
  exclude_all(o, skryte::CMP_SIDE_CIRCUIT());
  if (!contains(o.aux_inputs, skryte::CMP_AUX_NODE())) o.aux_inputs.push_back(skryte::CMP_AUX_NODE());
  return o;
}

ModelOptions options_excluding_closed_form(const ModelOptions& options) {
  ModelOptions o = options.clone();
  exclude_all(o, skryte::FAST_CLOSED_FORM());
  return o;
}

std::optional<double> alias_value(const Circuit& circuit, const std::map<std::string, double>& voltages,
                                  std::string_view pin_key) {
  const auto net = circuit.netlist.pin_net.find(std::string(pin_key));
  if (net == circuit.netlist.pin_net.end()) return std::nullopt;
  const auto v = voltages.find(net->second);
  if (v == voltages.end()) return std::nullopt;
  return v->second;
}

std::string x_node_name(std::string_view ref, std::string_view pin) {
  std::string s(ref);
  s.append("_x").append(pin);
  return s;
}

std::optional<CoilWinding> coil_winding_lookup(const NodeMap& engine_nodes, const ModelOptions& options) {
  const std::string& coil = skryte::COIL_LOOKUP_COIL();
  const std::optional<std::size_t> net = find(engine_nodes, skryte::COIL_LOOKUP_NET());
  if (!net) return std::nullopt;
  const std::optional<std::size_t> winding = find(engine_nodes, coil + "_m");
  if (!winding) return std::nullopt;
  // Overrides are keyed by the bare coil reference, without the "_m" of the node name. Only a
  // missing entry gives 5.0; an override of 0.0 is returned as it is.
  const auto r = options.resistances.find(coil);
  return CoilWinding{*net, *winding, r == options.resistances.end() ? 5.0 : r->second};
}

base::Result<std::vector<std::size_t>> net_nodes_next(std::span<const std::string> names, const NodeMap& engine_nodes) {
  std::vector<std::size_t> out;
  out.reserve(names.size());
  for (const std::string& name : names) {
    const std::optional<std::size_t> node = find(engine_nodes, name);
    // The nodes gathered so far are dropped; the caller gets either the full list or the error.
    if (!node) return base::err("chýba net " + name);
    out.push_back(*node);
  }
  return out;
}

}  // namespace solver
