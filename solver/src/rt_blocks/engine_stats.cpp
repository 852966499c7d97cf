// Counters and statistics of a block engine, read off its blocks in stepping order. Counters
// only grow; reset leaves them alone and the in-place rebuild carries them over.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "solver/src/rt_blocks/block_engine.h"
#include "solver/src/rt_blocks/block_stats.h"

namespace solver {
namespace {

// Adds up one value per block, which the callback picks, in unsigned 64-bit arithmetic. An engine
// with no blocks gives 0.
template <class F>
std::uint64_t sum_of(const std::vector<Block>& blocks, F&& counter) {
  std::uint64_t s = 0;
  for (const Block& b : blocks) s += counter(b);
  return s;
}

// Keeps the order of blocks, so entry i of each list built with it describes blocks[i] and the
// lists can be matched by position. The caller has to name T, since only F can be deduced from the
// arguments.
template <class T, class F>
std::vector<T> per_block(const std::vector<Block>& blocks, F&& f) {
  std::vector<T> out;
  out.reserve(blocks.size());
  for (const Block& b : blocks) out.push_back(f(b));
  return out;
}

// Goes by the device tag alone, so op-amps with kdb at 0 count too, although
// collect_device_records leaves them out.
std::uint64_t opamp2_count(const Block& b) {
  return static_cast<std::uint64_t>(std::count_if(b.system.devices.begin(), b.system.devices.end(),
                                                  [](const Device& d) { return d.tag() == DeviceTag::OpAmp2; }));
}

}  // namespace

// Sums the same counter that block_stats and block_reports give per block as solves.
std::uint64_t BlockEngine::sum_solves() const {
  return sum_of(blocks, [](const Block& b) { return b.workspace.iterations; });
}
std::uint64_t BlockEngine::sum_evaluations() const {
  return sum_of(blocks, [](const Block& b) { return b.workspace.evals; });
}
std::uint64_t BlockEngine::sum_retries() const {
  return sum_of(blocks, [](const Block& b) { return b.retries; });
}
std::uint64_t BlockEngine::sum_failures() const {
  return sum_of(blocks, [](const Block& b) { return b.failures; });
}
std::uint64_t BlockEngine::sum_budget_accepts() const {
  return sum_of(blocks, [](const Block& b) { return b.budget_accepts; });
}
// step adds a hold when a budget is set, the credit is below half the cap and the block is
// skippable. A slow block passed over between frame starts is not a hold.
std::uint64_t BlockEngine::sum_holds() const {
  return sum_of(blocks, [](const Block& b) { return b.holds; });
}
std::uint64_t BlockEngine::sum_cache_stores() const {
  return sum_of(blocks, [](const Block& b) { return b.cache_stores; });
}
// The per-block figures behind this sum appear in block_stats as topology_factorisations.
std::uint64_t BlockEngine::sum_refactorizations() const {
  return sum_of(blocks, [](const Block& b) { return b.refactorizations; });
}
std::uint64_t BlockEngine::sum_walk_accepts() const {
  return sum_of(blocks, [](const Block& b) { return b.walk_accepts; });
}
// Sums the present list sizes rather than a counter, so stepping more samples does not by itself
// raise it.
std::uint64_t BlockEngine::count_reactive_items() const {
  return sum_of(blocks, [](const Block& b) { return static_cast<std::uint64_t>(b.reactive.size()); });
}

// One nonlinear block is enough for false; an engine without blocks gives true.
bool BlockEngine::is_linear() const {
  return std::all_of(blocks.begin(), blocks.end(), [](const Block& b) { return b.linear; });
}

// Starts from 0, which is also the answer when there are no blocks or each change is NaN. Infinity
// is passed on: reset, set_noise and a held step store it in last_change, so the result shows that
// some block has no finite change to report.
double BlockEngine::max_step_change() const {
  double m = 0.0;
  for (const Block& b : blocks) {
    // Changes of 0.002, NaN and 0.01 give 0.01.
    if (!std::isnan(b.last_change)) m = std::max(m, b.last_change);
  }
  return m;
}

std::vector<std::uint64_t> BlockEngine::reuse_counts() const {
  return per_block<std::uint64_t>(blocks, [](const Block& b) { return b.reuses; });
}

// Reads fast_solves, the counter that block_stats also reports as linear_solves.
std::vector<std::uint64_t> BlockEngine::linear_solve_counts() const {
  return per_block<std::uint64_t>(blocks, [](const Block& b) { return b.fast_solves; });
}

std::vector<BlockTiming> BlockEngine::block_timings() const {
  return per_block<BlockTiming>(blocks, [](const Block& b) {
    // elapsed_ns is in nanoseconds: 2500000 becomes 0.0025 seconds.
    return BlockTiming{.name = std::string(b.name),
                       .seconds = static_cast<double>(b.elapsed_ns) * 1e-9,
                       .owned_nodes = b.owned_nodes.size()};
  });
}

std::vector<BlockSize> BlockEngine::block_sizes() const {
  return per_block<BlockSize>(blocks, [](const Block& b) {
    // A reduced block reports the two sizes of its reduction in place of its full number of
    // unknowns; without a reduction the second size is 0.
    if (b.reduction) return BlockSize{.solved = b.reduction->m, .second = b.reduction->q};
    return BlockSize{.solved = b.size(), .second = 0};
  });
}

std::vector<ConstantPartSummary> BlockEngine::constant_part_summary() const {
  return per_block<ConstantPartSummary>(blocks, [](const Block& b) {
    // Both flags are needed because set_constant_part clears linear_part_ready before it prepares
    // the values, so a block can be switched on and not yet ready. The number of values is given
    // whether or not they are in use.
    return ConstantPartSummary{.name = std::string(b.name),
                               .in_use = b.linear_part_on && b.linear_part_ready,
                               .values = b.linear_values.size()};
  });
}

std::vector<BlockStats> BlockEngine::block_stats() const {
  return per_block<BlockStats>(blocks, [](const Block& b) {
    return BlockStats{.name = std::string(b.name),
                      .unknowns = b.size(),
                      .reactive_items = b.reactive.size(),
                      .source_devices = b.source_devices.size(),
                      .opamp2_devices = opamp2_count(b),
                      .linear_solves = b.fast_solves,
                      .topology_factorisations = b.refactorizations,
                      .linear = b.linear,
                      .fast_path = b.fast_path,
                      .solves = b.workspace.iterations};
  });
}

std::vector<BlockReport> BlockEngine::block_reports() const {
  return per_block<BlockReport>(blocks, [](const Block& b) {
    const std::uint64_t owned = b.owned_nodes.size();
    // The subtraction is unsigned, so the owned count is first clamped to the block size. With 7
    // unknowns and 5 owned nodes the rest is 2; with 3 unknowns and 4 owned nodes it is 0 instead
    // of a wrapped huge number.
    return BlockReport{.name = std::string(b.name),
                       .owned_nodes = owned,
                       .other_unknowns = b.size() - std::min<std::uint64_t>(owned, b.size()),
                       .devices = b.system.devices.size(),
                       .solves = b.workspace.iterations,
                       .retries = b.retries,
                       .failures = b.failures,
                       .linear = b.linear,
                       .single_step_accepts = b.single_step_accepts};
  });
}

}  // namespace solver
