/*
 * Couples a block engine that steps at every sample with a closed-form section that steps once per
 * frame. The two exchange values only through the engine's node voltages: the section reads
 * node_in and its results are written back to six nodes. Between frames the section's output is
 * extrapolated from out_prev and out_cur, so these must follow section.out whenever the section
 * steps or is reset.
 */
#include "solver/src/rt_fast/fast_engine.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "solver/generated/fast_stored.h"
#include "solver/src/lib/block_tables.h"
#include "solver/src/lib/model_lookups.h"
#include "solver/src/rt_fast/circuit_lookups.h"

namespace solver {
namespace {

constexpr std::size_t kEngineRows = 4;

base::Result<std::span<const BlockSpec>> engine_rows() {
  const std::vector<BlockSpec>& table = FAST_ENGINE_TABLE();
  if (table.size() < kEngineRows) return base::err("rt_fast: tabuľka blokov má menej ako 4 riadky");
  return std::span<const BlockSpec>(table.data(), kEngineRows);
}

}  // namespace

base::Result<FastEngine> FastEngine::create(const Circuit& circuit, const ModelOptions& options, double dt,
                                            std::uint64_t decimation) {
  auto rows = engine_rows();
  PELM_TRY(rows);
  // At least 1, because step() takes a remainder by the engine's decimation.
  auto engine = BlockEngine::build(circuit, options_excluding_closed_form(options), *rows, dt, 0.5,
                                   std::max<std::uint64_t>(decimation, 1), false);
  PELM_TRY(engine);
  FastEngine f;
  f.engine = std::move(engine).take();
  const std::pair<std::uint64_t*, const std::string*> nodes[] = {
      {&f.node_in, &skryte::FAST_NODE_IN()},       {&f.node_r, &skryte::FAST_NODE_R()},
      {&f.node_r_off, &skryte::FAST_NODE_R_OFF()}, {&f.node_z, &skryte::FAST_NODE_Z()},
      {&f.node_c, &skryte::FAST_NODE_C()},         {&f.node_out, &skryte::FAST_NODE_OUT()},
      {&f.node_w, &skryte::FAST_NODE_W()}};
  for (const auto& [slot, name] : nodes) {
    auto n = rt_fast_engine_net(f.engine, *name);
    PELM_TRY(n);
    *slot = *n;
  }
  // Runs after the node lookups because it needs node_in. The frame length uses the engine's
  // decimation, not the argument: dt = 10 µs with decimation 4 gives the section 40 µs.
  auto section = FastSection::build(circuit, options, dt * static_cast<double>(f.engine.decimation),
                                    f.engine.x[f.node_in]);
  PELM_TRY(section);
  f.section = std::move(section).take();
  f.write_section_nodes();
  // Equal history values make the first extrapolation flat.
  f.out_cur = f.section.out;
  f.out_prev = f.section.out;
  return f;
}

base::Status FastEngine::rebuild(const Circuit& circuit, const ModelOptions& options) {
  auto rows = engine_rows();
  PELM_TRY(rows);
  // Both halves are rebuilt as copies and stored only after both succeed, so engine and section
  // can't end up with different options. The section's output is untouched, so out_cur and
  // out_prev remain valid.
  BlockEngine next_engine = engine;
  auto rebuilt = next_engine.rebuild(circuit, options_excluding_closed_form(options), *rows);
  PELM_TRY(rebuilt);
  FastSection next_section = section;
  auto taken = next_section.set_parameters(circuit, options);
  PELM_TRY(taken);
  engine = std::move(next_engine);
  section = next_section;
  return {};
}

bool FastEngine::step(double a, double b, std::span<const double> extra) {
  const std::uint64_t k = engine.sample_counter % engine.decimation;
  const double f = k == 0 ? 1.0 : static_cast<double>(k) / static_cast<double>(engine.decimation);
  // With decimation 4, out_prev = 1.0 and out_cur = 1.2, phase 0 drives the node at 1.4. If the
  // section then yields 1.5, phases 1 to 3 use 1.575, 1.65 and 1.725, and the next phase 0 uses
  // 1.8.
  engine.x[node_out] = out_cur + (out_cur - out_prev) * f;
  const bool ok = engine.step(a, b, extra);
  if (k == 0) {
    // Runs after the engine's step to see this sample's input voltage; its new output reaches the
    // engine's step one sample later.
    section.step(engine.x[node_in]);
    out_prev = out_cur;
    out_cur = section.out;
  }
  write_section_nodes();
  return ok;
}

bool FastEngine::process_balanced(double x) { return step(0.5 * x, -0.5 * x, {}); }

bool FastEngine::process_differential(double x, double extra) {
  const double e[1] = {extra};
  return step(0.5 * x, -0.5 * x, e);
}

void FastEngine::reset() {
  engine.reset();
  // Rests at the input voltage saved at construction, which rebuild() keeps.
  section.init();
  write_section_nodes();
  out_cur = section.out;
  out_prev = section.out;
}

void FastEngine::kick_node(std::size_t node, double dv) {
  if (node != node_r) {
    engine.kick_node(node, dv);
    return;
  }
  // kick_r() leaves section.out alone, so the extrapolation history needs no update.
  section.kick_r(dv);
  write_section_nodes();
}

double FastEngine::max_step_change() const {
  double m = engine.max_step_change();
  // A kick of node_r leaves +∞ here until the section next steps or is reset.
  if (!std::isnan(section.last_change)) m = std::max(m, section.last_change);
  return m;
}

bool FastEngine::is_finite() const {
  // lp has no engine node of its own, so it is tested in the section.
  return std::all_of(engine.x.begin(), engine.x.end(), [](double v) { return std::isfinite(v); }) &&
         std::isfinite(section.r) && std::isfinite(section.out) && std::isfinite(section.lp);
}

void FastEngine::write_section_nodes() {
  engine.x[node_r] = section.r;
  engine.x[node_r_off] = section.r_off;
  engine.x[node_z] = section.z;
  engine.x[node_c] = section.c_term;
  engine.x[node_out] = section.out;
  engine.x[node_w] = section.w;
}

base::Result<FastEngine> build_fast_engine(const Circuit& circuit, const ModelOptions& options, double dt,
                                           std::uint64_t decimation) {
  return FastEngine::create(circuit, options, dt, decimation);
}

}  // namespace solver
