// Numerical multi-input multi-output linearisation of a block engine about its present state.
//
// One engine step maps (histories s, inputs u) to (next histories, output voltages). About the
// present histories x0 with zero inputs it is identified by central differences, each probe
// one probe step (engine_probe.h) of a fresh copy of the engine:
//   drift       next(x0, 0) − x0,                      y0 = out(x0, 0)
//   column i    (f(x0 + h_i e_i, 0) − f(x0 − h_i e_i, 0)) / 2h_i,  h_i = max(|x0_i|, 1e-6) h
//   column k    (f(x0, +w_k e_k) − f(x0, −w_k e_k)) / 2w_k
// giving a, c from the state columns and b, d from the input columns; w_k is h for an engine
// input and g for an injected op-amp current. Cost: 1 + 2n + 2p steps, each after a copy of
// the engine (the copies after the first reuse its storage).
//
// The copy set aside has no budget: a probe held for want of evaluations would read as a
// response. A probe whose step fails, or a step size that is not a positive finite number,
// gives no model rather than one made of a failed step.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/src/fatal.h"
#include "solver/src/rt_blocks/block_engine.h"
#include "solver/src/rt_blocks/engine_probe.h"

namespace solver {
namespace {

bool positive_finite(double v) { return v > 0.0 && std::isfinite(v); }

// The identification of one engine; `probe(aside, work, s, u, next, out)` is one probe step of
// `aside` into `work`, h the relative state step, input_steps[k] the step of input k and g the
// injection step (h again without injections). `what` is the fatal message of an output node
// beyond the engine.
template <class Probe>
std::optional<MimoModel> identify(const BlockEngine& engine, std::span<const std::size_t> outputs,
                                  std::span<const double> input_steps, double h, double g, const char* what,
                                  Probe probe) {
  for (const std::size_t o : outputs) {
    if (o >= engine.x.size()) base::fatal(what);
  }
  if (!engine.backward_links().empty() || !positive_finite(h) || !positive_finite(g)) return std::nullopt;

  MimoModel mm;
  mm.n = engine.count_reactive_items();
  mm.p = input_steps.size();
  mm.q = outputs.size();
  const std::size_t n = mm.n, p = mm.p, q = mm.q;
  mm.x0.assign(n, 0.0);
  engine.histories(mm.x0);
  std::vector<double> steps(n);
  for (std::size_t i = 0; i < n; ++i) {
    steps[i] = std::max(std::fabs(mm.x0[i]), 1e-6) * h;
    if (!positive_finite(steps[i])) return std::nullopt;
  }

  BlockEngine aside = engine;
  aside.budget.reset();
  BlockEngine work;
  const auto run = [&](std::span<const double> s, std::span<const double> u, std::span<double> next,
                       std::span<double> out) { return probe(aside, work, s, u, next, out); };
  std::vector<double> s = mm.x0, u(p, 0.0);
  std::vector<double> next_hi(n), next_lo(n), out_hi(q), out_lo(q);

  mm.drift.assign(n, 0.0);
  mm.y0.assign(q, 0.0);
  if (!run(s, u, mm.drift, mm.y0)) return std::nullopt;
  for (std::size_t i = 0; i < n; ++i) mm.drift[i] -= mm.x0[i];

  mm.a.assign(n * n, 0.0);
  mm.c.assign(q * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    s[i] = mm.x0[i] + steps[i];
    if (!run(s, u, next_hi, out_hi)) return std::nullopt;
    s[i] = mm.x0[i] - steps[i];
    if (!run(s, u, next_lo, out_lo)) return std::nullopt;
    s[i] = mm.x0[i];
    const double w = 2.0 * steps[i];
    for (std::size_t r = 0; r < n; ++r) mm.a[r * n + i] = (next_hi[r] - next_lo[r]) / w;
    for (std::size_t j = 0; j < q; ++j) mm.c[j * n + i] = (out_hi[j] - out_lo[j]) / w;
  }

  mm.b.assign(n * p, 0.0);
  mm.d.assign(q * p, 0.0);
  for (std::size_t k = 0; k < p; ++k) {
    u[k] = input_steps[k];
    if (!run(s, u, next_hi, out_hi)) return std::nullopt;
    u[k] = -input_steps[k];
    if (!run(s, u, next_lo, out_lo)) return std::nullopt;
    u[k] = 0.0;
    const double w = 2.0 * input_steps[k];
    for (std::size_t r = 0; r < n; ++r) mm.b[r * p + k] = (next_hi[r] - next_lo[r]) / w;
    for (std::size_t j = 0; j < q; ++j) mm.d[j * p + k] = (out_hi[j] - out_lo[j]) / w;
  }
  return mm;
}

}  // namespace

std::optional<MimoModel> BlockEngine::linearize_mimo(std::span<const std::size_t> outputs, std::size_t m,
                                                     double h) const {
  const std::vector<double> input_steps(m + 1, h);
  return identify(*this, outputs, input_steps, h, h, "BlockEngine::linearize_mimo: output node beyond the engine",
                  [outputs](const BlockEngine& aside, BlockEngine& work, std::span<const double> s,
                            std::span<const double> u, std::span<double> next, std::span<double> out) {
                    return probe_step(ProbeContext{aside, outputs}, work, s, u, next, out);
                  });
}

std::optional<MimoModel> BlockEngine::linearize_with_injections(
    std::span<const std::size_t> outputs, std::size_t m,
    std::span<const std::pair<std::size_t, std::size_t>> injections, double h, double g) const {
  std::vector<double> input_steps(m + 1, h);
  input_steps.resize(m + 1 + injections.size(), g);
  return identify(
      *this, outputs, input_steps, h, g, "BlockEngine::linearize_with_injections: output node beyond the engine",
      [outputs, injections, m](const BlockEngine& aside, BlockEngine& work, std::span<const double> s,
                               std::span<const double> u, std::span<double> next, std::span<double> out) {
        return probe_step_injected(InjectProbeContext{aside, injections, m + 1, outputs}, work, s, u, next, out);
      });
}

}  // namespace solver
