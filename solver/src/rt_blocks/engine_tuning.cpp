// Tuning options of a block engine, switched after construction; all off by default, so an
// engine nobody tunes steps exactly as built.
#include <algorithm>
#include <cmath>
#include <limits>

#include "solver/src/mna/assembly.h"
#include "solver/src/mna/device_noise.h"
#include "solver/src/mna/wright_omega.h"
#include "solver/src/rt_blocks/block_engine.h"

namespace solver {
namespace {

// splitmix64's second multiplier: spreads the block position over the seed bits.
constexpr std::uint64_t kSeedPositionMul = 0xbf58476d1ce4e5b9ULL;
// The 64-bit golden ratio, mixing a caller's seed.
constexpr std::uint64_t kSeedMul = 0x9e3779b97f4a7c15ULL;

template <class F>
void for_named(std::vector<Block>& blocks, std::string_view name, F&& f) {
  for (Block& b : blocks) {
    if (b.name == name) f(b);
  }
}

}  // namespace

void BlockEngine::set_budget(std::optional<EvalBudget> b) {
  if (!b) {
    budget.reset();
    credit = 0.0;
    return;
  }
  // A NaN per_frame would make the credit NaN, and every block would then hold for good.
  const double per_frame = std::isnan(b->per_frame) ? 0.0 : std::max(b->per_frame, 0.0);
  const double floor = std::max(per_frame, 1.0);
  const double cap = std::isnan(b->cap) ? floor : std::max(b->cap, floor);
  budget = EvalBudget{.per_frame = per_frame, .cap = cap};
  credit = cap;
}

void BlockEngine::set_bypass(double tolerance) {
  for (Block& b : blocks) b.system.set_bypass(tolerance);
}

void BlockEngine::set_omega_table(bool on) {
  if (on) (void)omega_table();
  for (Block& b : blocks) {
    b.system.use_omega_table = on;
    if (b.reduction) b.reduction->system.use_omega_table = on;
  }
}

void BlockEngine::set_constant_part(bool on) {
  for (Block& b : blocks) {
    if (!on || b.fast_path || b.reduction) {
      b.linear_part_on = false;
      b.linear_part_ready = false;
      continue;
    }
    b.linear_part_on = !b.linear;
    b.linear_part_ready = false;
    if (b.linear) continue;
    if (b.workspace.pattern.empty()) {
      assemble_with_pattern(b.system, b.x, 1.0, b.workspace.jac, b.workspace.res, b.workspace.pattern);
    }
    b.prepare_linear_part();
  }
}

void BlockEngine::set_jacobian_reuse(bool on, double tolerance, std::uint32_t limit) {
  for (Block& b : blocks) {
    b.reuse_on = on && !b.fast_path && !b.reduction && !b.linear;
    b.factorization_valid = false;
    b.jacobian_reuse_tol = tolerance;
    b.max_jacobian_reuses = limit;
    b.x_factored.resize(b.size(), 0.0);
    if (b.reuse_on) b.saved_jm.assign(b.workspace.jac.begin(), b.workspace.jac.end());
  }
}

void BlockEngine::set_noise(bool on, std::uint64_t seed) {
  const double inf = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    Block& b = blocks[i];
    b.last_change = inf;
    if (on) {
      b.noise_amplitude = 1.0;
    } else {
      b.noise_amplitude = 0.0;
      // Scale 0 zeroes every noise value; the draw runs on a copy so the seed stays.
      std::uint64_t state = b.noise_state | 1;
      update_device_noise(b.system.devices, state, 0.5 / b.dt, 0.0);
    }
    const std::uint64_t position = (static_cast<std::uint64_t>(i) + 1) * kSeedPositionMul;
    if (seed != 0) {
      b.noise_state = ((seed * kSeedMul) ^ position) | 1;
    } else if (b.noise_state == 0) {
      b.noise_state = position | 1;
    }
  }
}

void BlockEngine::set_predictor(std::string_view block, bool on) {
  for_named(blocks, block, [on](Block& b) { b.predictor = on; });
}

void BlockEngine::set_junction_tol(std::string_view block, double volts) {
  for_named(blocks, block, [volts](Block& b) { b.junction_tol = volts; });
}

void BlockEngine::set_single_retry(std::string_view block, bool on) {
  for_named(blocks, block, [on](Block& b) { b.no_doubled_retry = on; });
}

bool BlockEngine::symmetric_jfet() const { return !blocks.empty() && blocks.front().system.symmetric_jfet; }

}  // namespace solver
