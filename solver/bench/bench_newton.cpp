// Newton solves of small nonlinear circuits, the way a block's fallback meets them: the
// workspace is kept, the solve starts 50 mV away from the operating point, and it runs to
// convergence. Dense LU against an installed FixedLu, damped against line search.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "solver/src/mna/fixed_lu.h"
#include "solver/src/mna/newton.h"
#include "solver/src/mna/nr_workspace.h"
#include "solver/src/mna/operating_point.h"
#include "solver/src/mna/stamp.h"

using namespace solver;

namespace {

// stages common-emitter stages in a chain: 3 nodes each (base, emitter, collector), a base
// divider and a collector resistor on a 15 V rail (Norton pairs), each collector driving the
// next base through 100 kOhm with antiparallel clipping diodes across it.
MnaSystem clipper_chain(std::size_t stages) {
  std::vector<Device> d;
  const std::size_t n = 3 * stages;
  for (std::size_t s = 0; s < stages; ++s) {
    const std::size_t b = 3 * s + 1, e = b + 1, c = b + 2;
    // Bias divider from 15 V: 100k to the rail (Norton pair), 22k to ground.
    d.push_back(R{.a = b, .b = 0, .g = 1e-5 + 1.0 / 22e3});
    d.push_back(Isrc{.a = b, .b = 0, .i = 15.0 * 1e-5});
    d.push_back(Bjt{.c = c, .b = b, .e = e, .is_ = 1e-14, .nf = 1.0, .bf = 200.0, .br = 2.0, .npn = true});
    d.push_back(R{.a = e, .b = 0, .g = 1.0 / 1e3});
    d.push_back(R{.a = c, .b = 0, .g = 1.0 / 4.7e3});
    d.push_back(Isrc{.a = c, .b = 0, .i = 15.0 / 4.7e3});
    if (s + 1 < stages) {
      const std::size_t next = b + 3;
      d.push_back(R{.a = c, .b = next, .g = 1e-5});
      d.push_back(Diode{.a = c, .k = next, .is_ = 2.5e-9, .n = 1.9});
      d.push_back(Diode{.a = next, .k = c, .is_ = 2.5e-9, .n = 1.9});
    }
  }
  return MnaSystem(std::move(d), n);
}

struct Fixture {
  MnaSystem sys;
  std::vector<double> op, start;
};

Fixture fixture(std::size_t stages) {
  Fixture f{clipper_chain(stages), {}, {}};
  auto r = dc_solve_source_stepping(f.sys, std::nullopt);
  if (!r.ok()) return f;
  f.op = std::move(r).take();
  f.start = f.op;
  for (std::size_t i = 0; i < f.start.size(); ++i) f.start[i] += (i % 2 == 0) ? 0.05 : -0.05;
  return f;
}

void run(benchmark::State& state, bool with_lu, bool line_search) {
  const Fixture f = fixture(static_cast<std::size_t>(state.range(0)));
  if (f.op.empty()) {
    state.SkipWithError("no operating point");
    return;
  }
  const std::size_t n = f.sys.n;
  NrWorkspace ws = NrWorkspace::create(n);
  if (with_lu) {
    std::vector<double> jac(n * n, 0.0), res(n, 0.0);
    (void)stamp_devices(f.sys, f.op, nullptr, 1.0, jac, res);
    std::optional<FixedLu> lu = FixedLu::create(jac, n);
    if (!lu) {
      state.SkipWithError("no factorisation");
      return;
    }
    ws.install_lu(std::move(*lu), jac);
  }
  std::vector<double> x(n);
  std::size_t solves = 0;
  for (auto _ : state) {
    x = f.start;
    const NewtonResult r = line_search ? newton_solve_line_search(f.sys, x, 1.0, 100, 1.0, ws)
                                       : newton_solve(f.sys, x, 1.0, 100, 1.0, ws);
    if (!r.converged()) {
      state.SkipWithError("not converged");
      return;
    }
    benchmark::DoNotOptimize(x.data());
    ++solves;
  }
  state.counters["unknowns"] = static_cast<double>(n);
  state.counters["iter/solve"] = static_cast<double>(ws.iterations) / static_cast<double>(solves);
  state.counters["lu_failures"] = static_cast<double>(ws.lu_failures);
}

void BM_NewtonDense(benchmark::State& s) { run(s, false, false); }
void BM_NewtonFixedLu(benchmark::State& s) { run(s, true, false); }
void BM_LineSearchDense(benchmark::State& s) { run(s, false, true); }
void BM_LineSearchFixedLu(benchmark::State& s) { run(s, true, true); }
BENCHMARK(BM_NewtonDense)->Arg(1)->Arg(4);
BENCHMARK(BM_NewtonFixedLu)->Arg(1)->Arg(4);
BENCHMARK(BM_LineSearchDense)->Arg(1)->Arg(4);
BENCHMARK(BM_LineSearchFixedLu)->Arg(1)->Arg(4);

void BM_SourceSteppingOperatingPoint(benchmark::State& state) {
  const MnaSystem sys = clipper_chain(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto r = dc_solve_source_stepping(sys, std::nullopt);
    if (!r.ok()) {
      state.SkipWithError("no operating point");
      return;
    }
    benchmark::DoNotOptimize(r->data());
  }
}
BENCHMARK(BM_SourceSteppingOperatingPoint)->Arg(1)->Arg(4);

}  // namespace
