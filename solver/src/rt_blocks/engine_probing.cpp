// Other constructors, balanced drives, node access and capacitor histories of a block engine.
#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/src/fatal.h"
#include "solver/src/rt_blocks/block_engine.h"
#include "solver/src/rt_blocks/block_reduction.h"
#include "solver/src/rt_blocks/partition.h"

namespace solver {

// A decimation of 0 is raised to 1, and theta is fixed at 0.5; create_with_theta takes theta from
// the caller and keeps decimation at 1.
base::Result<BlockEngine> BlockEngine::create_reduced(const Circuit& circuit, const ModelOptions& options,
                                                      std::span<const BlockSpec> table, double dt,
                                                      std::uint64_t decimation) {
  return build(circuit, options, table, dt, 0.5, std::max<std::uint64_t>(decimation, 1), true);
}

base::Result<BlockEngine> BlockEngine::create_with_theta(const Circuit& circuit, const ModelOptions& options,
                                                         std::span<const BlockSpec> table, double dt, double theta) {
  return build(circuit, options, table, dt, theta, 1, false);
}

// Splits u evenly between the two inputs with opposite signs: u = 2 gives +1 and -1, so their
// difference is u and their mean stays zero.
bool BlockEngine::process_differential(double u, double extra) {
  const std::array<double, 1> values{extra};
  return step(0.5 * u, -0.5 * u, values);
}

bool BlockEngine::process_balanced(double u) { return step(0.5 * u, -0.5 * u, {}); }

std::vector<std::pair<std::string, double>> BlockEngine::node_voltages() const {
  std::vector<std::pair<std::string, double>> out;
  out.reserve(node_names.size());
  // A name whose node number lies beyond the solution vector is reported as 0.0 instead of being
  // read out of range.
  for (const auto& [name, node] : node_names) out.emplace_back(name, node < x.size() ? x[node] : 0.0);
  // Names are unique keys, so the order by name alone is total.
  std::sort(out.begin(), out.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
  return out;
}

// Shifts one node by dv in the present and the stored past solutions alike, so differences between
// them are unchanged and the kick does not look like a slope. A node that is out of range or has
// no owning block is ignored.
void BlockEngine::kick_node(std::size_t node, double dv) {
  if (node >= owner.size() || !owner[node].owned) return;
  Block& blk = blocks[owner[node].block];
  const auto pair = std::find_if(blk.owned_nodes.begin(), blk.owned_nodes.end(),
                                 [node](const auto& p) { return p.first == node; });
  if (pair == blk.owned_nodes.end()) return;
  const std::size_t l = pair->second;
  // Local node numbers start at 1, with 0 for ground, hence the index l - 1.
  blk.x[l - 1] += dv;
  blk.x_prev[l - 1] += dv;
  blk.x_prev2[l - 1] += dv;
  // The history moves with the node so that the capacitor current g v − h stays.
  for (ReactiveItem& item : blk.reactive) {
    // With g = 0.01 and dv = 0.5, h moves by 0.005: up when the node is terminal a, down when it
    // is b. An item with both ends on the node gets both changes, which cancel.
    if (item.a == l) item.h += item.g * dv;
    if (item.b == l) item.h -= item.g * dv;
  }
  blk.last_change = std::numeric_limits<double>::infinity();
  // The reduced system is refreshed from blk.x, so this must follow the shift above.
  if (blk.reduction) reduced_gather(*blk.reduction, blk.x);
  x[node] += dv;
  x_start[node] += dv;
  x_prev[node] += dv;
  slow_frame[node] += dv;
  slow_frame_prev[node] += dv;
}

// Uses the same block and item order as set_histories, so a list saved here can be loaded back
// there unchanged.
void BlockEngine::histories(std::span<double> out) const {
  if (out.size() < count_reactive_items()) base::fatal("BlockEngine::histories: list shorter than the histories");
  std::size_t i = 0;
  for (const Block& blk : blocks) {
    for (const ReactiveItem& item : blk.reactive) out[i++] = item.h;
  }
}

void BlockEngine::set_histories(std::span<const double> values) {
  if (values.size() < count_reactive_items())
    base::fatal("BlockEngine::set_histories: list shorter than the histories");
  std::size_t i = 0;
  for (Block& blk : blocks) {
    for (ReactiveItem& item : blk.reactive) item.h = values[i++];
  }
}

// Lists pairs of reading block and owning block where the owner comes later in engine order. Block
// 0 reading a node of block 2 is listed; block 2 reading one of block 0, or its own, is not. A
// pair repeats when several inputs form the same link. The identification behind linearize_mimo
// gives no model unless this list is empty.
std::vector<std::pair<std::string, std::string>> BlockEngine::backward_links() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::size_t m = 0; m < blocks.size(); ++m) {
    for (const BlockInput& in : blocks[m].inputs) {
      // The index is used as an engine node number only for this kind of input, so others must be
      // skipped before the owner lookup.
      if (in.kind != kNodeInput) continue;
      const NodeOwner& o = owner[in.index];
      if (o.owned && o.block > m) out.emplace_back(std::string(blocks[m].name), std::string(blocks[o.block].name));
    }
  }
  return out;
}

}  // namespace solver
