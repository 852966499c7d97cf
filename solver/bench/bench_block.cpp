// ns per Block::step of the hand-built test blocks at 96 kHz: each on its common path and on a
// path forced into the Newton fallbacks; then reduced to their ports, with Jacobian reuse and
// with the constant part of the Jacobian precomputed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>

#include "solver/src/rt_blocks/block.h"
#include "solver/tests/block_fixtures.h"

using namespace solver;
using namespace block_fixture;

namespace {

// A 1 kHz sine of amplitude amp, plus a square of `square` volts every 48 samples.
double input(std::uint64_t k, double amp, double square) {
  const double s = amp * std::sin(2.0 * 3.141592653589793 * 1000.0 * static_cast<double>(k) * kDt);
  return s + (((k / 48) % 2) != 0 ? square : 0.0);
}

void run_block(benchmark::State& state, Block b, double amp, double square) {
  std::uint64_t k = 0;
  for (auto _ : state) {
    const double u = input(++k, amp, square);
    b.input_prev[0] = b.input_now[0];
    b.input_now[0] = u;
    b.set_inputs(1.0);
    benchmark::DoNotOptimize(b.step(kNoBudget));
  }
  // Per step: the share of samples ended by the single step, by the walk, reaching the retry,
  // and solved from stored factors.
  const auto per_step = [](std::uint64_t v) {
    return benchmark::Counter(static_cast<double>(v), benchmark::Counter::kAvgIterations);
  };
  state.counters["single"] = per_step(b.single_step_accepts);
  state.counters["walk"] = per_step(b.walk_accepts);
  state.counters["retries"] = per_step(b.retries);
  state.counters["fast_solves"] = per_step(b.fast_solves);
  state.counters["reuses"] = per_step(b.reuses);
  state.counters["failures"] = static_cast<double>(b.failures);
}

void run(benchmark::State& state, const Network& w, bool sw, double amp, double square,
         const std::function<void(Block&)>& tune) {
  Block b = build(w, sw);
  tune(b);
  run_block(state, std::move(b), amp, square);
}

void none(Block&) {}

// Linear: solved from stored factors, or assembled and factored every sample.
void BM_RcLadderFastPath(benchmark::State& s) { run(s, rc_ladder(3), true, 1.0, 0.0, none); }
void BM_RcLadderAssembled(benchmark::State& s) { run(s, rc_ladder(3), false, 1.0, 0.0, none); }

// Diode clipper: single predicted steps; with junction_tol 0 every sample goes to the full
// Newton; with an iteration limit of 1 the square's edges fall through to the damped fallback.
void BM_ClipperSingleStep(benchmark::State& s) { run(s, diode_clipper(), false, 0.5, 0.0, none); }
void BM_ClipperFullNewton(benchmark::State& s) {
  run(s, diode_clipper(), false, 5.0, 0.0, [](Block& b) { b.junction_tol = 0.0; });
}
void BM_ClipperFallbackLevels(benchmark::State& s) {
  run(s, diode_clipper(), false, 5.0, 10.0, [](Block& b) { b.newton_iter_limit = 1; });
}

// Op-amp stage slewing and railing on a 2 V sine: fast path with walk and cache, and the
// same block without the fast path.
void BM_OpAmpFastPath(benchmark::State& s) { run(s, inverting_stage(), true, 2.0, 0.0, none); }
void BM_OpAmpFullNewton(benchmark::State& s) { run(s, inverting_stage(), false, 2.0, 0.0, none); }

// The same blocks reduced to their ports (without the fast path), and assembled with Jacobian
// reuse or from the precomputed constant part.
void BM_ClipperReduced(benchmark::State& s) { run_block(s, build_reduced(diode_clipper()), 0.5, 0.0); }
void BM_ClipperReducedFallbackLevels(benchmark::State& s) {
  Block b = build_reduced(diode_clipper());
  b.newton_iter_limit = 1;
  run_block(s, std::move(b), 5.0, 10.0);
}
void BM_ClampedLadderFullNewton(benchmark::State& s) { run(s, clamped_ladder(8), false, 3.0, 2.0, none); }
void BM_ClampedLadderReduced(benchmark::State& s) { run_block(s, build_reduced(clamped_ladder(8)), 3.0, 2.0); }
void BM_OpAmpReduced(benchmark::State& s) { run_block(s, build_reduced(inverting_stage()), 2.0, 0.0); }
void BM_RcLadderReuse(benchmark::State& s) {
  run(s, rc_ladder(3), false, 1.0, 0.0, [](Block& b) { b.reuse_on = true; });
}
void BM_ClipperReuse(benchmark::State& s) {
  run(s, diode_clipper(), false, 0.5, 0.0, [](Block& b) { b.reuse_on = true; });
}
void BM_OpAmpLinearRangeFullNewton(benchmark::State& s) { run(s, inverting_stage(), false, 0.2, 0.0, none); }
void BM_OpAmpLinearRangeReuse(benchmark::State& s) {
  run(s, inverting_stage(), false, 0.2, 0.0, [](Block& b) { b.reuse_on = true; });
}
void BM_RcLadderLinearPart(benchmark::State& s) {
  run(s, rc_ladder(3), false, 1.0, 0.0, [](Block& b) { b.linear_part_on = true; });
}
void BM_ClipperLinearPart(benchmark::State& s) {
  run(s, diode_clipper(), false, 0.5, 0.0, [](Block& b) { b.linear_part_on = true; });
}
void BM_OpAmpLinearPart(benchmark::State& s) {
  run(s, inverting_stage(), false, 2.0, 0.0, [](Block& b) { b.linear_part_on = true; });
}

}  // namespace

BENCHMARK(BM_RcLadderFastPath);
BENCHMARK(BM_RcLadderAssembled);
BENCHMARK(BM_ClipperSingleStep);
BENCHMARK(BM_ClipperFullNewton);
BENCHMARK(BM_ClipperFallbackLevels);
BENCHMARK(BM_OpAmpFastPath);
BENCHMARK(BM_OpAmpFullNewton);
BENCHMARK(BM_ClipperReduced);
BENCHMARK(BM_ClipperReducedFallbackLevels);
BENCHMARK(BM_ClampedLadderFullNewton);
BENCHMARK(BM_ClampedLadderReduced);
BENCHMARK(BM_OpAmpReduced);
BENCHMARK(BM_RcLadderReuse);
BENCHMARK(BM_ClipperReuse);
BENCHMARK(BM_OpAmpLinearRangeFullNewton);
BENCHMARK(BM_OpAmpLinearRangeReuse);
BENCHMARK(BM_RcLadderLinearPart);
BENCHMARK(BM_ClipperLinearPart);
BENCHMARK(BM_OpAmpLinearPart);
