// Construction of a block engine.
#include "solver/src/rt_blocks/block_engine.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

#include "base/src/fatal.h"
#include "solver/src/lib/dc_start.h"
#include "solver/src/rt_blocks/partition.h"

namespace solver {
namespace {

// Block::name is a view: it points into a process-wide set of the block names seen so far, so
// that it stays valid whatever happens to the table or to copies of the engine. Tables are few
// and fixed, so the set stays small.
std::string_view block_name(const std::string& name) {
  // Function-local statics are created on first use, so the set exists whenever a name is
  // interned; the mutex is needed because engines built on different threads share it.
  static std::mutex lock;
  static std::set<std::string, std::less<>> names;
  const std::lock_guard<std::mutex> guard(lock);
  // Inserting into a std::set leaves its existing elements where they are, so views handed out
  // earlier stay valid; a repeated name yields the string already stored.
  return *names.insert(name).first;
}

}  // namespace

base::Result<std::vector<std::size_t>> engine_input_nodes(const Circuit& circuit, const ModelOptions& options) {
  std::vector<const std::string*> names = {&options.input1, &options.input2};
  for (const std::string& s : options.aux_inputs) names.push_back(&s);
  std::vector<std::size_t> out;
  for (const std::string* name : names) {
    const auto it = circuit.nodes.find(*name);
    if (it == circuit.nodes.end()) return base::err("model: uzol bloku");
    out.push_back(it->second);
  }
  return out;
}

base::Result<BlockEngine> BlockEngine::create(const Circuit& circuit, const ModelOptions& options,
                                              std::span<const BlockSpec> table, double dt) {
  return build(circuit, options, table, dt, 0.5, 1, false);
}

base::Result<BlockEngine> BlockEngine::create_decimated(const Circuit& circuit, const ModelOptions& options,
                                                        std::span<const BlockSpec> table, double dt,
                                                        std::uint64_t decimation) {
  // Zero is raised to 1 here, so it never reaches the fatal check in build.
  return build(circuit, options, table, dt, 0.5, std::max<std::uint64_t>(decimation, 1), false);
}

base::Result<BlockEngine> BlockEngine::build(const Circuit& circuit, const ModelOptions& options,
                                             std::span<const BlockSpec> table, double dt, double theta,
                                             std::uint64_t decimation, bool reduce) {
  if (decimation == 0) base::fatal("BlockEngine::build: decimation 0");
  // 1.-2. Operating point.
  base::Result<TransientStart> start = dc_start(circuit, options, dt);
  PELM_TRY(start);
  // Ground has no unknown, so n nodes need n - 1 solved voltages. The count is tested first
  // because 0 - 1 would wrap in unsigned arithmetic.
  if (circuit.node_count < 1 || start->x.size() != circuit.node_count - 1) {
    base::fatal("BlockEngine::build: operating point does not match the circuit");
  }
  BlockEngine e;
  e.x.assign(circuit.node_count, 0.0);
  // Shifted by one: solved entry 0 is the voltage of node 1, and x[0] stays at ground's 0.0.
  std::copy(start->x.begin(), start->x.end(), e.x.begin() + 1);
  // 3.-4. Inputs.
  base::Result<std::vector<std::size_t>> inputs = engine_input_nodes(circuit, options);
  PELM_TRY(inputs);
  e.input_nodes = std::move(inputs).take();
  e.x_initial = e.x;
  // 5. Partition.
  base::Result<BlockPartition> part = partition_blocks(circuit, options, table, e.input_nodes, e.x_initial);
  PELM_TRY(part);
  // 6. Blocks.
  e.blocks.reserve(table.size());
  for (std::size_t k = 0; k < table.size(); ++k) {
    const BlockSpec& row = table[k];
    const std::size_t n = part->unknowns[k];
    std::vector<double> x0(n, 0.0);
    // Pairs are (engine node, local node), and local numbers start at 1 because 0 is the block's
    // ground. A pair (7, 2) copies e.x[7] into x0[1].
    for (const auto& [g, l] : part->owned[k]) x0[l - 1] = e.x[g];
    std::vector<std::pair<std::size_t, double>> drives;
    for (const PartitionInput& in : part->inputs[k]) {
      // Must precede Block::build, which reads x0 at the driven node to set the drive's initial
      // current, v * conductance.
      if (in.source.kind == kNodeInput) x0[in.node - 1] = e.x[in.source.index];
      drives.push_back({in.node, in.conductance});
    }
    // With decimation 4 and dt 10 µs, a slow block integrates with 40 µs and a fast one with 10
    // µs.
    const double h = row.slow ? static_cast<double>(decimation) * dt : dt;
    // Block::build refuses reduction together with the topology check, so a row that asks for
    // reduction drops the check. An engine-wide reduce does not drop it: with sw_topology on, a
    // row without its own reduce ends in that error.
    base::Result<Block> b = Block::build(n, std::move(part->devices[k]), std::move(part->capacitors[k]), drives,
                                         std::move(x0), h, row.theta.value_or(theta),
                                         options.sw_topology && !row.reduce, reduce || row.reduce);
    if (!b.ok()) return base::err("blok " + row.name + ": " + b.error());
    Block blk = std::move(b).take();
    blk.owned_nodes = part->owned[k];
    // Same order as drives above, so inputs[i] describes the source behind the block's
    // input_sources[i] and input_now[i].
    for (const PartitionInput& in : part->inputs[k]) blk.inputs.push_back(in.source);
    blk.input_values.assign(blk.inputs.size(), 0.0);
    blk.name = block_name(row.name);
    blk.elapsed_ns = 0;
    blk.slow = row.slow;
    e.blocks.push_back(std::move(blk));
  }
  // 7.-10. Owner tables.
  e.owner.assign(circuit.node_count, NodeOwner{});
  for (std::size_t b = 0; b < e.blocks.size(); ++b) {
    // Every row pushed exactly one block, so b is also the table row. Nodes no block owns keep the
    // default NodeOwner.
    for (const auto& [g, l] : e.blocks[b].owned_nodes) e.owner[g] = {true, b};
  }
  e.x_start = e.x;
  e.x_prev = e.x;
  // Runs once the blocks, their inputs and the owner table are complete, since it compares each
  // reader's place in the order with the owner's.
  e.index_read_ahead();
  e.slow_owned.assign(circuit.node_count, 0);
  for (std::size_t n = 0; n < circuit.node_count; ++n) {
    if (e.owner[n].owned && e.blocks[e.owner[n].block].slow) {
      e.slow_owned[n] = 1;
      e.slow_nodes.push_back(n);
    }
  }
  // Two equal frames give slow nodes zero slope, so extrapolation starts flat at the operating
  // point.
  e.slow_frame = e.x;
  e.slow_frame_prev = e.x;
  // 11.-12.
  e.node_names = circuit.nodes;
  e.decimation = decimation;
  e.dt = dt;
  e.theta = theta;
  e.reduce = reduce;
  e.sample_counter = 0;
  return e;
}

void BlockEngine::set_topology_cache(std::size_t capacity) {
  // Reserves the cache storage of each block up front; capacity 0 leaves the caches empty.
  for (Block& b : blocks) b.init_topology_cache(capacity);
}

std::optional<std::size_t> BlockEngine::node_index(std::string_view name) const {
  // The map is keyed by std::string without transparent lookup, so a temporary string is built,
  // which may allocate.
  const auto it = node_names.find(std::string(name));
  if (it == node_names.end()) return std::nullopt;
  return it->second;
}

double BlockEngine::node_voltage(std::string_view name) const {
  const std::optional<std::size_t> node = node_index(name);
  // The index is dereferenced only after the name was found. A result of 0.0 can also be a real
  // voltage, ground's for one; node_index tells the cases apart.
  return node && *node < x.size() ? x[*node] : 0.0;
}

}  // namespace solver
