// Numerical multi-input multi-output linearisation of a block engine about its present state.
//
// One engine step maps (histories s, inputs u) to (next histories, output voltages). About the
// present histories x0 with zero inputs it is identified by central differences, each probe
// one step of a fresh copy of the engine:
//   drift       next(x0, 0) − x0,                      y0 = out(x0, 0)
//   column i    (f(x0 + h_i e_i, 0) − f(x0 − h_i e_i, 0)) / 2h_i,  h_i = max(|x0_i|, 1e-6) h
//   column k    (f(x0, +h e_k) − f(x0, −h e_k)) / 2h
// giving a, c from the state columns and b, d from the input columns. Cost: 1 + 2n + 2p steps,
// each after a copy of the engine (the copies after the first reuse its storage).
//
// The copy set aside has no budget: a probe held for want of evaluations would read as a
// response. A probe whose step fails, or a step size that is not a positive finite number,
// gives no model rather than one made of a failed step.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "base/src/fatal.h"
#include "solver/src/rt_blocks/block_engine.h"

namespace solver {
namespace {

bool positive_finite(double v) { return v > 0.0 && std::isfinite(v); }

// Steps fresh copies of the engine set aside. Inputs: u[0] the first engine input, u[1..m]
// its extra inputs; the second input is 0.
struct Prober {
  const BlockEngine& aside;
  std::span<const std::size_t> outputs;
  BlockEngine work;
  std::vector<double> extra;

  Prober(const BlockEngine& e, std::span<const std::size_t> outs, std::size_t m)
      : aside(e), outputs(outs), work(e), extra(m, 0.0) {}

  // next <- the histories after one step from s with inputs u; out <- the output voltages.
  // False when the step failed.
  bool probe(std::span<const double> s, std::span<const double> u, std::span<double> next, std::span<double> out) {
    work = aside;
    work.set_histories(s);
    std::copy(u.begin() + 1, u.end(), extra.begin());
    const bool ok = work.step(u[0], 0.0, extra);
    work.histories(next);
    for (std::size_t j = 0; j < outputs.size(); ++j) out[j] = work.x[outputs[j]];
    return ok;
  }
};

}  // namespace

std::optional<MimoModel> BlockEngine::linearize_mimo(std::span<const std::size_t> outputs, std::size_t m,
                                                     double h) const {
  for (const std::size_t o : outputs) {
    if (o >= x.size()) base::fatal("BlockEngine::linearize_mimo: output node beyond the engine");
  }
  if (!backward_links().empty() || !positive_finite(h)) return std::nullopt;

  MimoModel mm;
  mm.n = 0;
  for (const Block& blk : blocks) mm.n += blk.reactive.size();
  mm.p = m + 1;
  mm.q = outputs.size();
  const std::size_t n = mm.n, p = mm.p, q = mm.q;
  mm.x0.assign(n, 0.0);
  histories(mm.x0);
  std::vector<double> steps(n);
  for (std::size_t i = 0; i < n; ++i) {
    steps[i] = std::max(std::fabs(mm.x0[i]), 1e-6) * h;
    if (!positive_finite(steps[i])) return std::nullopt;
  }

  BlockEngine aside = *this;
  aside.budget.reset();
  Prober pr(aside, outputs, m);
  std::vector<double> s = mm.x0, u(p, 0.0);
  std::vector<double> next_hi(n), next_lo(n), out_hi(q), out_lo(q);

  mm.drift.assign(n, 0.0);
  mm.y0.assign(q, 0.0);
  if (!pr.probe(s, u, mm.drift, mm.y0)) return std::nullopt;
  for (std::size_t i = 0; i < n; ++i) mm.drift[i] -= mm.x0[i];

  mm.a.assign(n * n, 0.0);
  mm.c.assign(q * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    s[i] = mm.x0[i] + steps[i];
    if (!pr.probe(s, u, next_hi, out_hi)) return std::nullopt;
    s[i] = mm.x0[i] - steps[i];
    if (!pr.probe(s, u, next_lo, out_lo)) return std::nullopt;
    s[i] = mm.x0[i];
    const double w = 2.0 * steps[i];
    for (std::size_t r = 0; r < n; ++r) mm.a[r * n + i] = (next_hi[r] - next_lo[r]) / w;
    for (std::size_t j = 0; j < q; ++j) mm.c[j * n + i] = (out_hi[j] - out_lo[j]) / w;
  }

  mm.b.assign(n * p, 0.0);
  mm.d.assign(q * p, 0.0);
  for (std::size_t k = 0; k < p; ++k) {
    u[k] = h;
    if (!pr.probe(s, u, next_hi, out_hi)) return std::nullopt;
    u[k] = -h;
    if (!pr.probe(s, u, next_lo, out_lo)) return std::nullopt;
    u[k] = 0.0;
    for (std::size_t r = 0; r < n; ++r) mm.b[r * p + k] = (next_hi[r] - next_lo[r]) / (2.0 * h);
    for (std::size_t j = 0; j < q; ++j) mm.d[j * p + k] = (out_hi[j] - out_lo[j]) / (2.0 * h);
  }
  return mm;
}

}  // namespace solver
