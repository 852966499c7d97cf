// Per-sample cost of the modal filter and the cost of building one, for a 100-state system
// (the size of the corrector network): 30 damped oscillators and 40 real poles in a dense
// orthogonal basis.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "solver/src/modal/modal_filter.h"

namespace {

// Each oscillator fills a 2×2 block on the diagonal, r·cos t twice and ±r·sin t beside it, whose
// eigenvalues are r·e^(±it). As r stays below 1, the discrete system is stable. With 30 pairs and
// 40 reals, n is 100: the pairs take rows 0 to 59 and the real poles rows 60 to 99. The same seed
// gives the same system again.
solver::StateSpace dense_stable_system(std::size_t pairs, std::size_t reals, std::uint64_t seed) {
  const std::size_t n = 2 * pairs + reals;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> radius(0.3, 0.999), angle(0.01, 3.1), w(-1.0, 1.0);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<double> lam(n * n, 0.0);
  for (std::size_t k = 0; k < pairs; ++k) {
    const double r = radius(rng), t = angle(rng);
    const std::size_t i = 2 * k;
    lam[i * n + i] = lam[(i + 1) * n + i + 1] = r * std::cos(t);
    lam[i * n + i + 1] = r * std::sin(t);
    lam[(i + 1) * n + i] = -r * std::sin(t);
  }
  // The magnitude lies between 0.3 and 0.999 and a second draw picks the sign, so poles fall on
  // both sides of zero.
  for (std::size_t k = 2 * pairs; k < n; ++k) lam[k * n + k] = radius(rng) * (w(rng) < 0 ? -1.0 : 1.0);
  // Q = I − 2·u·uᵀ/(uᵀu); a = Q·Λ·Q.
  std::vector<double> u(n);
  double uu = 0.0;
  for (double& x : u) {
    x = g(rng);
    uu += x * x;
  }
  std::vector<double> q(n * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) q[i * n + j] = (i == j ? 1.0 : 0.0) - 2.0 * u[i] * u[j] / uu;
  auto mul = [n](const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> c(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 0; j < n; ++j) c[i * n + j] += a[i * n + k] * b[k * n + j];
    return c;
  };
  solver::StateSpace ss;
  ss.n = n;
  // Q is a Householder reflection, symmetric and its own inverse, so Q·Λ·Q is a similarity
  // transform: it fills the matrix but keeps the eigenvalues chosen above.
  ss.a = mul(mul(q, lam), q);
  ss.b.resize(n);
  ss.c.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    ss.b[i] = w(rng);
    ss.c[i] = w(rng);
  }
  ss.x0.assign(n, 0.0);
  ss.d = 0.1;
  return ss;
}

void BM_ModalFilterStep(benchmark::State& state) {
  const solver::StateSpace ss = dense_stable_system(30, 40, 1);
  solver::ModalFilter f = build_modal_filter(ss, 1e-9).take();
  state.counters["kept"] = static_cast<double>(f.kept);
  double u = 1.0;
  for (auto _ : state) {
    const double y = f.step(u);
    benchmark::DoNotOptimize(y);
    u = -u * 0.999;
  }
  // One step counts as one item, so the reported item rate is samples per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ModalFilterStep);

void BM_BuildModalFilter(benchmark::State& state) {
  const solver::StateSpace ss = dense_stable_system(30, 40, 2);
  for (auto _ : state) {
    auto f = solver::build_modal_filter(ss, 1e-9);
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_BuildModalFilter)->Unit(benchmark::kMillisecond);

void BM_StateHandOver(benchmark::State& state) {
  const solver::StateSpace ss = dense_stable_system(30, 40, 3);
  solver::ModalFilter a = build_modal_filter(ss, 1e-9).take();
  // The copy is made before any step, so both filters share the same modes and a state exported
  // from one fits the other.
  solver::ModalFilter b = a;
  // x0 is zero, so without these steps the exported state would be trivial.
  for (int i = 0; i < 100; ++i) a.step(1.0);
  std::vector<double> buf(ss.n), scratch(ss.n);
  for (auto _ : state) {
    a.export_state(buf, scratch);
    b.import_state(buf);
    benchmark::DoNotOptimize(b.coords.data());
  }
}
BENCHMARK(BM_StateHandOver)->Unit(benchmark::kMicrosecond);

}  // namespace
