// Factor + solve of nodal-analysis-like sparse systems: FixedLu against the dense LU.
// Each iteration copies the assembled matrix and right-hand side first, as a Newton step
// re-assembles before every solve; the copy is part of both timings.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "solver/src/mna/dense_lu.h"
#include "solver/src/mna/fixed_lu.h"

namespace {

// a is the n × n matrix stored row by row, with entry (i, j) at i·n + j; b is the right-hand side.
struct Nodal {
  std::size_t n;
  std::vector<double> a, b;
};

// A chain of nodes with a few random conductances each, a 1 nS leak to ground and some
// one-sided couplings (controlled sources), as a block of a stamped circuit looks.
Nodal nodal_system(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> g(1e-4, 1e-2);
  std::uniform_int_distribution<std::size_t> node(0, n - 1);
  Nodal s{n, std::vector<double>(n * n, 0.0), std::vector<double>(n, 0.0)};
  // Stamps a conductance between two nodes: it adds to both diagonal entries and subtracts from
  // both off-diagonal ones, so the matrix stays symmetric and each row sum is unchanged.
  auto stamp = [&](std::size_t i, std::size_t j, double c) {
    s.a[i * n + i] += c;
    s.a[j * n + j] += c;
    s.a[i * n + j] -= c;
    s.a[j * n + i] -= c;
  };
  // Linking each node to the next keeps the network in one piece, whatever the random links below
  // turn out to be.
  for (std::size_t i = 0; i + 1 < n; ++i) stamp(i, i + 1, g(rng));
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = node(rng), j = node(rng);
    // A pair with i equal to j is skipped, so at most n links are added here. Repeated pairs
    // simply add up.
    if (i != j) stamp(i, j, g(rng));
  }
  for (std::size_t k = 0; k < n / 6; ++k) {
    const std::size_t i = node(rng), j = node(rng);
    // Writing (i, j) without (j, i) makes the matrix unsymmetric, so the solvers cannot rely on
    // symmetry. For n = 30, 45 and 60 there are up to 5, 7 and 10 such entries.
    if (i != j) s.a[i * n + j] += 10.0 * g(rng);
  }
  for (std::size_t i = 0; i < n; ++i) {
    // Conductances between nodes leave every row summing to zero, which by itself is a singular
    // matrix. The leak to ground removes that, whether or not any one-sided coupling was added.
    s.a[i * n + i] += 1e-9;
    s.b[i] = std::uniform_real_distribution<double>(-1e-3, 1e-3)(rng);
  }
  return s;
}

void BM_FixedLuFactorSolve(benchmark::State& state) {
  const Nodal s = nodal_system(static_cast<std::size_t>(state.range(0)), 7);
  // The analysis is done once, outside the loop, and every timed solve reuses it, as it would
  // across Newton steps.
  const auto lu = solver::FixedLu::create(s.a, s.n);
  if (!lu) {
    state.SkipWithError("no FixedLu");
    return;
  }
  std::vector<double> jm(s.a.size()), f(s.n);
  for (auto _ : state) {
    std::copy(s.a.begin(), s.a.end(), jm.begin());
    std::copy(s.b.begin(), s.b.end(), f.begin());
    const bool failed = lu->solve(jm, f) == solver::LuStatus::SmallPivot;
    benchmark::DoNotOptimize(failed);
    benchmark::DoNotOptimize(f.data());
  }
  const auto st = lu->stats();
  state.counters["l+u"] = static_cast<double>(st.l_entries + st.u_entries);
}

void BM_DenseLuFactorSolve(benchmark::State& state) {
  // The seed is the same as in BM_FixedLuFactorSolve, so at equal n both solvers get the identical
  // system.
  const Nodal s = nodal_system(static_cast<std::size_t>(state.range(0)), 7);
  std::vector<double> a(s.a.size()), b(s.n);
  for (auto _ : state) {
    std::copy(s.a.begin(), s.a.end(), a.begin());
    std::copy(s.b.begin(), s.b.end(), b.begin());
    auto e = solver::lu_solve_dense(a, b, s.n);
    benchmark::DoNotOptimize(e);
    benchmark::DoNotOptimize(b.data());
  }
}

void BM_FixedLuResolve(benchmark::State& state) {
  const Nodal s = nodal_system(static_cast<std::size_t>(state.range(0)), 7);
  const auto lu = solver::FixedLu::create(s.a, s.n);
  if (!lu) {
    state.SkipWithError("no FixedLu");
    return;
  }
  std::vector<double> jm = s.a, f = s.b;
  // This one solve leaves the factors in jm, which resolve then uses for each right-hand side. The
  // loop therefore refreshes f alone; copying s.a back into jm would wipe the factors out.
  if (lu->solve(jm, f) != solver::LuStatus::Ok) {
    state.SkipWithError("solve failed");
    return;
  }
  for (auto _ : state) {
    std::copy(s.b.begin(), s.b.end(), f.begin());
    lu->resolve(jm, f);
    benchmark::DoNotOptimize(f.data());
  }
}

void BM_FixedLuAnalysis(benchmark::State& state) {
  const Nodal s = nodal_system(static_cast<std::size_t>(state.range(0)), 7);
  for (auto _ : state) {
    // create is inside the loop because the analysis itself is what is measured here.
    auto lu = solver::FixedLu::create(s.a, s.n);
    benchmark::DoNotOptimize(lu);
  }
}

BENCHMARK(BM_FixedLuFactorSolve)->Arg(30)->Arg(45)->Arg(60);
BENCHMARK(BM_DenseLuFactorSolve)->Arg(30)->Arg(45)->Arg(60);
BENCHMARK(BM_FixedLuResolve)->Arg(30)->Arg(60);
BENCHMARK(BM_FixedLuAnalysis)->Arg(30)->Arg(60);

}  // namespace
