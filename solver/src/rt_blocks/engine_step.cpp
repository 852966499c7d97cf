// Per-sample step, reset and health check of a block engine.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/src/fatal.h"
#include "solver/src/rt_blocks/block_engine.h"
#include "solver/src/rt_blocks/partition.h"

namespace solver {
namespace {

// Node 0 is ground and has no entry in a block's vector, so node 3 is read from x[2]. The engine's
// own x is indexed by the node number directly.
double node_v(std::span<const double> x, std::size_t k) { return k == 0 ? 0.0 : x[k - 1]; }

// An evaluation credit as a limit: truncated toward zero; negative and NaN give 0, values
// beyond the u64 range the largest u64.
std::uint64_t credit_limit(double c) {
  // The comparison is negated so that NaN takes this exit as well; converting NaN to an integer is
  // undefined.
  if (!(c > 0.0)) return 0;
  if (c >= 18446744073709551616.0) return kNoBudget;  // 2^64
  return static_cast<std::uint64_t>(c);
}

// Stops at 0 instead of wrapping. That matters without a budget, when step still counts down but
// does not refill remaining_steps.
std::uint64_t less_one(std::uint64_t v) { return v > 0 ? v - 1 : 0; }

}  // namespace

// Steps the blocks in table order, each seeing the node voltages that earlier blocks have just
// written. A failing block makes the result false but does not stop the later ones.
bool BlockEngine::step(double a, double b, std::span<const double> extra) {
  if (decimation == 0) base::fatal("BlockEngine::step: decimation 0");
  const std::uint64_t phase = sample_counter % decimation;
  ++sample_counter;
  const bool frame_start = phase == 0;
  // Position within the frame for extrapolating slow nodes. With decimation 4, sample 6 has phase
  // 2 and fraction 0.5. At a frame start slow_frame still holds the previous frame's value, hence
  // a whole frame ahead, 1.0.
  const double fraction = frame_start ? 1.0 : static_cast<double>(phase) / static_cast<double>(decimation);
  // x_start and x_prev are read only at the nodes read ahead.
  for (std::size_t n : read_ahead) x_start[n] = x[n];
  // Credit is refilled once per frame. The steps to share it are counted for the whole frame: 2
  // slow and 3 other blocks at decimation 4 make 2 + 12 = 14.
  if (frame_start && budget) {
    const double sum = credit + budget->per_frame;
    credit = std::isnan(budget->cap) ? sum : std::min(sum, budget->cap);
    remaining_steps = 0;
    for (const Block& blk : blocks) remaining_steps += blk.slow ? 1 : decimation;
  }

  bool ok = true;
  for (std::size_t m = 0; m < blocks.size(); ++m) {
    Block& blk = blocks[m];
    if (blk.slow && !frame_start) continue;
    if (blk.inputs.size() != blk.input_values.size() || blk.inputs.size() != blk.input_now.size()) {
      base::fatal("BlockEngine::step: input lists of a block disagree");
    }
    // 1. Input values.
    for (std::size_t i = 0; i < blk.inputs.size(); ++i) {
      const BlockInput& in = blk.inputs[i];
      double v = 0.0;
      if (in.kind == kEngineInput) {
        if (in.index == 0) {
          v = a;
        } else if (in.index == 1) {
          v = b;
        } else {
          // Engine inputs 0 and 1 are a and b, so input 2 is extra[0]; an input the caller did not
          // supply reads as 0.
          v = in.index - 2 < extra.size() ? extra[in.index - 2] : 0.0;
        }
      } else {
        const std::size_t n = in.index;
        // A later block's node is continued along a straight line: x_start 1.2 after x_prev 1.0
        // gives 1.4. For a slow node, frame values 0.8 then 1.0 at fraction 0.5 give 1.1.
        if (owner[n].owned && owner[n].block > m) {
          // Not stepped yet in this sample: extrapolated.
          v = slow_owned[n] != 0 ? slow_frame[n] + fraction * (slow_frame[n] - slow_frame_prev[n])
                                 : 2.0 * x_start[n] - x_prev[n];
        } else {
          v = x[n];
        }
      }
      blk.input_values[i] = v;
    }
    // 2. Evaluation limit.
    std::uint64_t limit = kNoBudget;
    if (budget) {
      // With at least half the cap in hand a block may spend the whole credit. Below that,
      // skippable blocks are held and the others get three times an even share: cap 100, credit 40
      // and 12 steps left give a limit of 10.
      if (credit >= budget->cap * 0.5) {
        limit = credit_limit(credit);
      } else if (blk.skippable) {
        // A held block does not shift its inputs, and its owned nodes keep their last voltages in
        // x.
        ++blk.holds;
        blk.last_change = std::numeric_limits<double>::infinity();
        remaining_steps = less_one(remaining_steps);
        continue;
      } else {
        const double share = 3.0 * credit / static_cast<double>(std::max<std::uint64_t>(remaining_steps, 1));
        limit = credit_limit(std::max(0.0, std::min(credit, share)));
      }
    }
    // 3. Shift and drive.
    blk.shift_inputs(blk.input_values);
    // 4.-6. Step and write back.
    const StepResult r = blk.step(limit);
    // Also runs without a budget, where credit is not read; set_budget assigns it afresh.
    credit -= static_cast<double>(r.used);
    remaining_steps = less_one(remaining_steps);
    // Must precede the next block's input loop, which reads x.
    for (const auto& [g, l] : blk.owned_nodes) x[g] = blk.x[l - 1];
    ok = ok && r.ok;
  }
  if (frame_start) {
    // Runs after all blocks, so readers in this sample still extrapolate from the two earlier
    // frames.
    for (std::size_t n : slow_nodes) {
      slow_frame_prev[n] = slow_frame[n];
      slow_frame[n] = x[n];
    }
  }
  for (std::size_t n : read_ahead) x_prev[n] = x_start[n];
  return ok;
}

void BlockEngine::reset() {
  for (Block& blk : blocks) {
    std::copy(blk.x_init.begin(), blk.x_init.end(), blk.x.begin());
    std::copy(blk.x_init.begin(), blk.x_init.end(), blk.x_prev.begin());
    std::copy(blk.x_init.begin(), blk.x_init.end(), blk.x_prev2.begin());
    blk.last_change = std::numeric_limits<double>::infinity();
    // History matching the initial voltages: g 0.02 with 5 V and 2 V gives 0.06.
    for (ReactiveItem& item : blk.reactive) item.h = item.g * (node_v(blk.x_init, item.a) - node_v(blk.x_init, item.b));
    // The drives restart from the operating point as at construction, so that the sub-steps
    // of the first sample do not interpolate from the signal before the reset.
    for (std::size_t i = 0; i < blk.input_sources.size(); ++i) {
      const std::size_t node = blk.system.devices[blk.input_sources[i].device].get_if<Isrc>()->a;
      blk.input_now[i] = node_v(blk.x_init, node);
      blk.input_prev[i] = blk.input_now[i];
    }
    blk.set_inputs(1.0);
    blk.reset_limit_memory();
    for (const auto& [g, l] : blk.owned_nodes) x[g] = blk.x_init[l - 1];
  }
  // These copies need x complete, so they follow the block loop. With both past values equal,
  // extrapolation returns the initial voltage itself.
  std::copy(x.begin(), x.end(), x_start.begin());
  std::copy(x.begin(), x.end(), x_prev.begin());
  std::copy(x.begin(), x.end(), slow_frame.begin());
  std::copy(x.begin(), x.end(), slow_frame_prev.begin());
  // Makes the next step a frame start, so slow blocks run in it too.
  sample_counter = 0;
}

// Lists the nodes some block reads before their owner has stepped. step refreshes x_start and
// x_prev for these nodes only, so a node missing here would be extrapolated from stale values.
// Existing entries stay, and duplicates are skipped.
void BlockEngine::index_read_ahead() {
  for (std::size_t m = 0; m < blocks.size(); ++m) {
    for (const BlockInput& in : blocks[m].inputs) {
      if (in.kind == kEngineInput || in.index >= owner.size()) continue;
      const std::size_t n = in.index;
      if (!owner[n].owned || owner[n].block <= m) continue;
      if (std::find(read_ahead.begin(), read_ahead.end(), n) != read_ahead.end()) continue;
      read_ahead.push_back(n);
      x_start[n] = x[n];
      x_prev[n] = x[n];
    }
  }
}

bool BlockEngine::is_finite() const {
  return std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace solver
