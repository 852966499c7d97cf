// Linearisation of an all-linear block engine into a discrete state space.
//
// With the histories s as the state and u the first input, one engine step of an all-linear
// engine is s' = a·s + b·u + x0, y = c·s + d·u + y0. From a common starting engine E:
//   x0, y0      one step of E from s = 0, u = 0
//   column i    one step from s = e_i, u = 0, minus x0 (and c[i] from y minus y0)
//   b, d        one step from s = 0, u = 1, minus x0 (and minus y0)
// E is the engine after one step from zero histories with zero input, so that the inputs of
// the previous sample are those of zero input in every probe (probe_step). Cost: n + 2 steps
// and n + 3 copies of the engine; after the first copy the assignments reuse its storage.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "base/src/fatal.h"
#include "solver/src/rt_blocks/block_engine.h"
#include "solver/src/rt_blocks/engine_probe.h"

namespace solver {
namespace {

void zero_histories(BlockEngine& e) {
  for (Block& blk : e.blocks) {
    for (ReactiveItem& item : blk.reactive) item.h = 0.0;
  }
}

constexpr std::size_t kNoState = static_cast<std::size_t>(-1);

}  // namespace

std::optional<StateSpace> BlockEngine::linearize(std::size_t output) const {
  if (output >= x.size()) base::fatal("BlockEngine::linearize: output node beyond the engine");
  if (!std::all_of(blocks.begin(), blocks.end(), [](const Block& b) { return b.linear; })) return std::nullopt;
  const std::size_t n = count_reactive_items();

  BlockEngine start = *this;
  start.budget.reset();  // every probe solves its sample whatever credit is left
  zero_histories(start);
  start.step(0.0, 0.0, {});

  const std::size_t outputs[] = {output};
  const ProbeContext context{start, outputs};
  BlockEngine work;
  std::vector<double> s(n, 0.0);
  std::vector<double> h(n, 0.0);
  // One probe from `start` with the unit state `unit` (none: zero): the histories after it
  // into h, the output as the result.
  const auto probe = [&](std::size_t unit, double u) {
    std::fill(s.begin(), s.end(), 0.0);
    if (unit != kNoState) s[unit] = 1.0;
    const double in[] = {u};
    double y = 0.0;
    (void)probe_step(context, work, s, in, h, {&y, 1});
    return y;
  };

  StateSpace ss;
  ss.n = n;
  ss.a.assign(n * n, 0.0);
  ss.b.assign(n, 0.0);
  ss.c.assign(n, 0.0);
  ss.y0 = probe(kNoState, 0.0);
  ss.x0 = h;
  for (std::size_t i = 0; i < n; ++i) {
    ss.c[i] = probe(i, 0.0) - ss.y0;
    for (std::size_t r = 0; r < n; ++r) ss.a[r * n + i] = h[r] - ss.x0[r];
  }
  ss.d = probe(kNoState, 1.0) - ss.y0;
  for (std::size_t r = 0; r < n; ++r) ss.b[r] = h[r] - ss.x0[r];
  return ss;
}

}  // namespace solver
