// The three networks of the 29-band board and their block tables.
//
// All three are compiled from the board netlist; they differ in the components they leave
// out, their input nodes and source resistance, and their block table. A component belongs
// to a network when it has a pin on some net and every one of its nets is an allowed net of
// the network: the two rails, GND, and every node named in the network's block table.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "solver/src/lib/block_spec.h"
#include "solver/src/lib/model_options.h"
#include "solver/src/lib/netlist.h"
#include "solver/src/m11/model_variant.h"

namespace solver {

// The block table of a network, built at first use and kept for the process: Front one row,
// Corrector one row (with the back input as a 30 kΩ load), Back a fast and a slow row.
const std::vector<BlockSpec>& m11_block_table(ModelVariant variant);

// The whole-board table (four rows: front, corrector, back, back detector); the source of the
// front row only, no network is partitioned with it.
const std::vector<BlockSpec>& m11_whole_board_table();

// The refs of the board components outside the network, sorted byte-wise; built once.
const std::vector<std::string>& excluded_refs(ModelVariant variant);

// The rule behind excluded_refs on any netlist: refs of the components that have no pin on
// any net or a pin on a net outside `allowed`, sorted byte-wise (a ref in two entries twice).
// The ref of a pin key is the text before its last '.'.
std::vector<std::string> refs_outside(const Netlist& netlist, const std::vector<std::string>& allowed);

// The allowed nets of a network of `table`: rails, the further fixed net and the table's node
// names; of m11_block_table(variant) for the board's own networks.
std::vector<std::string> allowed_nets(const std::vector<BlockSpec>& table);
std::vector<std::string> allowed_nets(ModelVariant variant);

// refs_outside the allowed nets of each network's table, in variant order, over a board's
// netlist text (this board's or another built like it). An unparsable text is fatal ("netlist").
using BoardTableOf = const std::vector<BlockSpec>& (*)(ModelVariant);
std::array<std::vector<std::string>, 3> excluded_per_variant(const std::string& netlist_text, BoardTableOf table_of);

// What distinguishes one network's record from its board's.
struct NetworkInputs {
  const std::vector<std::string>& excluded;
  const std::vector<std::string>& linearized;  // Front only
  const std::string& corrector_in;
  const std::string& back_in;
};

// The board record with the network's excluded list; Front with its linearised transistors;
// Corrector and Back with their own first input, the shared second input and a 0.01 Ω source.
ModelOptions network_options(ModelOptions board, ModelVariant variant, const NetworkInputs& inputs);

// network_options over m11_options with this board's lists.
ModelOptions m11_variant_options(ModelVariant variant);

// Named nodes of the board (the front output drives the corrector, whose output drives the
// back network; the output pair and the clip-detection node lie in the back network).
const std::string& m11_front_output_node();
const std::string& m11_corrector_output_node();
const std::string& m11_output_pos_node();
const std::string& m11_output_neg_node();
const std::string& m11_clip_node();

}  // namespace solver
