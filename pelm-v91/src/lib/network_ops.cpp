/*
 * Rebuilds a block engine with new options, and derives a linear engine's state space by probing
 * it. The rebuild replaces the engine only after the new one has been built, keeping its step
 * parameters. The linearisation works on a copy, setting the histories of the reactive items as
 * the state, running single steps and reading histories and output node back.
 */
#include "pelm-v91/src/lib/network_ops.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/src/fatal.h"

namespace pelm {

base::Status rebuild_network(solver::BlockEngine& engine, const solver::Circuit& circuit,
                             const solver::ModelOptions& options, std::span<const solver::BlockSpec> table) {
  base::Result<solver::BlockEngine> fresh =
      solver::BlockEngine::build(circuit, options, table, engine.dt, engine.theta, engine.decimation, engine.reduce);
  if (!fresh.ok()) return std::move(fresh).take_error();
  solver::BlockEngine e = std::move(fresh).take();
  // Cache capacity and walk limit are set per block, so they are carried over by index, and only
  // when the block counts agree; otherwise the new engine keeps the values it was built with.
  if (e.blocks.size() == engine.blocks.size()) {
    for (std::size_t k = 0; k < e.blocks.size(); ++k) {
      const solver::Block& old = engine.blocks[k];
      if (old.cache_capacity > 0) e.blocks[k].init_topology_cache(old.cache_capacity);
      e.blocks[k].region_walk_limit = old.region_walk_limit;
    }
  }
  engine = std::move(e);
  return {};
}

namespace {

// The state vector runs block by block, then item by item; get_histories must use the same order,
// and s needs one entry for each reactive item.
void set_histories(solver::BlockEngine& e, std::span<const double> s) {
  std::size_t k = 0;
  for (solver::Block& b : e.blocks) {
    for (solver::ReactiveItem& item : b.reactive) item.h = s[k++];
  }
}

void get_histories(const solver::BlockEngine& e, std::span<double> s) {
  std::size_t k = 0;
  for (const solver::Block& b : e.blocks) {
    for (const solver::ReactiveItem& item : b.reactive) s[k++] = item.h;
  }
}

}  // namespace

std::optional<solver::StateSpace> linearize_network(const solver::BlockEngine& engine, std::size_t node) {
  if (node >= engine.x.size()) base::fatal("linearize_network: output node out of range");
  // Unit probes describe the network fully only if responses add up, so a single nonlinear block
  // rules it out.
  for (const solver::Block& b : engine.blocks) {
    if (!b.linear) return std::nullopt;
  }
  solver::BlockEngine e = engine;
  std::size_t n = 0;
  for (const solver::Block& b : e.blocks) n += b.reactive.size();
  solver::StateSpace ss;
  ss.n = n;
  ss.a.assign(n * n, 0.0);
  ss.b.assign(n, 0.0);
  ss.c.assign(n, 0.0);
  ss.x0.assign(n, 0.0);
  std::vector<double> s(n, 0.0);
  std::vector<double> next(n, 0.0);
  const std::vector<double> zero(n, 0.0);

  // Zero state, zero input, twice: afterwards both input samples of every probe are 0.
  set_histories(e, zero);
  (void)e.step(0.0, 0.0, {});
  set_histories(e, zero);
  (void)e.step(0.0, 0.0, {});
  get_histories(e, ss.x0);
  ss.y0 = e.x[node];

  for (std::size_t i = 0; i < n; ++i) {
    std::fill(s.begin(), s.end(), 0.0);
    s[i] = 1.0;
    set_histories(e, s);
    (void)e.step(0.0, 0.0, {});
    get_histories(e, next);
    // Subtracting the zero-state response leaves the effect of state i alone, stored as column i
    // of a row-major matrix: with n = 3, probe 1 fills a[1], a[4] and a[7].
    for (std::size_t r = 0; r < n; ++r) ss.a[r * n + i] = next[r] - ss.x0[r];
    ss.c[i] = e.x[node] - ss.y0;
  }
  // The input probe comes last because its 1.0 would be the previous input sample of any step
  // after it.
  set_histories(e, zero);
  (void)e.step(1.0, 0.0, {});
  get_histories(e, next);
  for (std::size_t r = 0; r < n; ++r) ss.b[r] = next[r] - ss.x0[r];
  ss.d = e.x[node] - ss.y0;
  return ss;
}

}  // namespace pelm
