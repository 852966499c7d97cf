/*
 * Splits one stored board description into three networks and builds the option record for each. A
 * network is defined by its block table: the node names in it, plus the rails and a fixed net,
 * decide which netlist components stay, and the rest go into the record's excluded list. Tables
 * and lists are function-local statics built on first use, each pulling in what it depends on, so
 * no set-up call is needed and the returned references stay valid.
 */
#include "solver/src/m11/board_networks.h"

#include <algorithm>
#include <array>
#include <map>

#include "base/src/fatal.h"
#include "solver/generated/m11_stored.h"
#include "solver/src/m11/board_options.h"

namespace solver {

namespace {

namespace st = skryte;

// Within the corrector network the back network's input is represented by 30 kΩ to ground.
constexpr double kCorrectorLoad = 30000.0;

std::vector<std::string> concat(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Row order matters: make_table takes row 0 as the Front network.
std::vector<BlockSpec> make_whole_board() {
  std::vector<BlockSpec> t;
  t.push_back({std::nullopt, st::M11_BLOCK_A(), st::M11_LIST_0(), {}, false});
  t.push_back({std::nullopt, st::M11_BLOCK_B(), st::M11_LIST_1(), {{st::M11_BACK_IN(), kCorrectorLoad, ""}}, false});
  t.push_back({std::nullopt, st::M11_BLOCK_C(), st::M11_LIST_2(), {}, false});
  t.push_back({std::nullopt, st::M11_BLOCK_D(), st::M11_LIST_3(), {}, true});
  return t;
}

std::vector<BlockSpec> make_table(ModelVariant v) {
  switch (v) {
    case ModelVariant::Front: {
      const auto& whole = m11_whole_board_table();
      if (whole.empty()) base::fatal("m11: whole-board table without row 0");
      return {whole[0]};
    }
    case ModelVariant::Corrector:
      // The input nodes go ahead of the stored list. Being in the row also makes them allowed
      // nets, so a part is not excluded merely for touching an input.
      return {{std::nullopt,
               st::M11_BLOCK_B(),
               concat({st::M11_CORRECTOR_IN(), st::M11_INPUT2()}, st::M11_LIST_1()),
               {{st::M11_BACK_IN(), kCorrectorLoad, ""}},
               false}};
    case ModelVariant::Back:
      return {
          {std::nullopt, st::M11_BLOCK_C(), concat({st::M11_BACK_IN(), st::M11_INPUT2()}, st::M11_LIST_2()), {}, false},
          // The clip detector, solved on its two diodes' ports.
          {std::nullopt, st::M11_BLOCK_D(), st::M11_LIST_4(), {}, true, true}};
  }
  base::fatal("m11: unknown model variant");
}

// An enum based on uint8_t can hold 3 to 255 after a cast; such a value would index past the
// three-element arrays, so it is fatal here.
std::size_t index(ModelVariant v) {
  const auto i = static_cast<std::size_t>(v);
  if (i > 2) base::fatal("m11: unknown model variant");
  return i;
}

}  // namespace

const std::vector<BlockSpec>& m11_whole_board_table() {
  static const std::vector<BlockSpec> table = make_whole_board();
  return table;
}

const std::vector<BlockSpec>& m11_block_table(ModelVariant variant) {
  // The first call builds all three tables, whichever variant it asks for. Front reads the
  // whole-board table, a separate static, so this initialisation does not re-enter itself.
  static const std::array<std::vector<BlockSpec>, 3> tables = {
      make_table(ModelVariant::Front), make_table(ModelVariant::Corrector), make_table(ModelVariant::Back)};
  return tables[index(variant)];
}

// Names shared by several rows stay repeated; refs_outside only tests membership, so its result
// does not change.
std::vector<std::string> allowed_nets(const std::vector<BlockSpec>& table) {
  std::vector<std::string> nets = {st::M11_RAIL_POS(), st::M11_RAIL_NEG(), st::M11_FIXED_NET()};
  for (const BlockSpec& row : table) {
    nets.insert(nets.end(), row.nodes.begin(), row.nodes.end());
  }
  return nets;
}

std::vector<std::string> allowed_nets(ModelVariant variant) { return allowed_nets(m11_block_table(variant)); }

std::vector<std::string> refs_outside(const Netlist& netlist, const std::vector<std::string>& allowed) {
  std::map<std::string, std::vector<const std::string*>, std::less<>> nets_of;
  for (const auto& [key, net] : netlist.pin_net) {
    // Cutting at the last dot keeps dots inside a ref: "R1.A.2" gives "R1.A", and a key without a
    // dot is its own ref.
    const std::size_t dot = key.rfind('.');
    nets_of[dot == std::string::npos ? key : key.substr(0, dot)].push_back(&net);
  }
  auto is_allowed = [&](const std::string& net) {
    return std::find(allowed.begin(), allowed.end(), net) != allowed.end();
  };
  std::vector<std::string> out;
  for (const NetlistComponent& c : netlist.components) {
    const auto it = nets_of.find(c.ref);
    // A ref without pins has no map entry; the end() test classes it as outside and guards the
    // dereference. One net outside the list is enough to exclude a component, so a part bridging a
    // listed and an unlisted net drops out.
    const bool inside = it != nets_of.end() && std::all_of(it->second.begin(), it->second.end(),
                                                           [&](const std::string* n) { return is_allowed(*n); });
    if (!inside) out.push_back(c.ref);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::array<std::vector<std::string>, 3> excluded_per_variant(const std::string& netlist_text, BoardTableOf table_of) {
  base::Result<Netlist> parsed = parse_netlist(netlist_text);
  if (!parsed.ok()) base::fatal("netlist: " + parsed.error());
  const Netlist& n = parsed.value();
  // The order follows the enum values, because excluded_refs indexes the array by variant.
  return {refs_outside(n, allowed_nets(table_of(ModelVariant::Front))),
          refs_outside(n, allowed_nets(table_of(ModelVariant::Corrector))),
          refs_outside(n, allowed_nets(table_of(ModelVariant::Back)))};
}

const std::vector<std::string>& excluded_refs(ModelVariant variant) {
  static const std::array<std::vector<std::string>, 3> lists = excluded_per_variant(st::BOARD_NETLIST(),
                                                                                    m11_block_table);
  return lists[index(variant)];
}

// Works on a by-value copy, so the caller's record is untouched. Front keeps the board's inputs
// and source resistance; the other two keep its linearized setting.
ModelOptions network_options(ModelOptions board, ModelVariant variant, const NetworkInputs& inputs) {
  board.excluded = inputs.excluded;
  switch (variant) {
    case ModelVariant::Front: board.linearized = inputs.linearized; break;
    case ModelVariant::Corrector:
      board.input1 = inputs.corrector_in;
      board.input2 = st::M11_INPUT2();
      board.input_r = 0.01;
      break;
    case ModelVariant::Back:
      board.input1 = inputs.back_in;
      board.input2 = st::M11_INPUT2();
      board.input_r = 0.01;
      break;
  }
  return board;
}

ModelOptions m11_variant_options(ModelVariant variant) {
  return network_options(m11_options(), variant,
                         {excluded_refs(variant), st::M11_LINEARIZED(), st::M11_CORRECTOR_IN(), st::M11_BACK_IN()});
}

const std::string& m11_front_output_node() { return st::M11_FRONT_OUT(); }
const std::string& m11_corrector_output_node() { return st::M11_CORRECTOR_OUT(); }
const std::string& m11_output_pos_node() { return st::M11_OUT_POS(); }
const std::string& m11_output_neg_node() { return st::M11_OUT_NEG(); }
const std::string& m11_clip_node() { return st::M11_CLIP(); }

}  // namespace solver
