// Stamping and assembly of a block-sized network: a ladder of op-amp macro models with
// resistors, diodes and transistors, as one block of the equalizer's back network might be.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "solver/src/mna/assembly.h"
#include "solver/src/mna/device_noise.h"
#include "solver/src/mna/stamp.h"
#include "solver/src/mna/wright_omega.h"

using namespace solver;

namespace {

// stages op-amp stages of four nodes each (p, m, x, o), chained output to input.
MnaSystem ladder(std::size_t stages) {
  // Node 0 is ground, so stage nodes start at 1 and n leaves ground out: stage 1 has p, m, x, o =
  // 5, 6, 7, 8. Two stages push 16 devices over 8 nodes, six stages push 48 over 24.
  std::vector<Device> d;
  const std::size_t n = 4 * stages;
  for (std::size_t s = 0; s < stages; ++s) {
    const std::size_t p = 4 * s + 1, m = p + 1, x = p + 2, o = p + 3;
    d.push_back(OpAmp2{.p = p,
                       .m = m,
                       .x = x,
                       .o = o,
                       .gm = 0.01,
                       .ilim = 3.9e-4,
                       .vmax = 13.0,
                       .gout = 0.01,
                       .voff = 1e-3,
                       .vdb = 1e-4,
                       .kdb = 0.0,
                       .vn2 = 1e-16});
    d.push_back(R{.a = x, .b = 0, .g = 1e-7});
    d.push_back(R{.a = o, .b = m, .g = 1e-4});
    d.push_back(R{.a = m, .b = 0, .g = 1e-4});
    d.push_back(Diode{.a = o, .k = m, .is_ = 2.5e-9, .n = 1.9});
    d.push_back(
        Bjt{.c = o, .b = x, .e = 0, .is_ = 1e-14, .nf = 1.0, .bf = 200.0, .br = 2.0, .npn = true, .nq = 3.2e-19});
    // One Noise device per stage means the six-stage ladder given to update_device_noise holds six
    // of them.
    d.push_back(Noise{.a = m, .b = 0, .s2 = 1.6e-24});
    // o + 1 is the p of the following stage, for example 4 + 1 = 5 from stage 0. The last stage
    // has no successor, and a link there would name a node beyond n.
    if (s + 1 < stages) d.push_back(R{.a = o, .b = o + 1, .g = 1e-3});
  }
  d.push_back(Isrc{.a = 1, .b = 0, .i = 1e-4});
  return MnaSystem(std::move(d), n);
}

// No solve is done here: the voltages repeat the seven values −0.2, −0.1 … 0.4, so index 7 is back
// at −0.2. They are a fixed place to evaluate the devices, not a solution of the circuit.
std::vector<double> operating_point(std::size_t n) {
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = 0.1 * static_cast<double>(i % 7) - 0.2;
  return x;
}

void BM_StampDevices(benchmark::State& state) {
  const MnaSystem sys = ladder(static_cast<std::size_t>(state.range(0)));
  const auto x = operating_point(sys.n);
  // The buffers are allocated once, outside the loop, which keeps allocation of jac and res out of
  // the timing.
  std::vector<double> jac(sys.n * sys.n), res(sys.n);
  for (auto _ : state) {
    (void)stamp_devices(sys, x, nullptr, 1.0, jac, res);
    benchmark::DoNotOptimize(res.data());
  }
  state.counters["devices"] = static_cast<double>(sys.devices.size());
}
BENCHMARK(BM_StampDevices)->Arg(2)->Arg(6);

// Uses the same ladder sizes and voltages as BM_StampDevices, so the two timings can be compared
// directly.
void BM_StampDevicesPlain(benchmark::State& state) {
  const MnaSystem sys = ladder(static_cast<std::size_t>(state.range(0)));
  const auto x = operating_point(sys.n);
  std::vector<double> jac(sys.n * sys.n), res(sys.n);
  for (auto _ : state) {
    stamp_devices_plain(sys, x, 1.0, jac, res);
    benchmark::DoNotOptimize(res.data());
  }
}
BENCHMARK(BM_StampDevicesPlain)->Arg(2)->Arg(6);

void BM_StampWithLimiting(benchmark::State& state) {
  const MnaSystem sys = ladder(static_cast<std::size_t>(state.range(0)));
  const auto x = operating_point(sys.n);
  std::vector<double> jac(sys.n * sys.n), res(sys.n), memory;
  // The limiting memory has to be filled for these devices and voltages before the first stamp. It
  // is then carried from one iteration to the next without being reset.
  init_limit_memory(sys.devices, x, memory);
  for (auto _ : state) {
    benchmark::DoNotOptimize(stamp_devices(sys, x, &memory, 1.0, jac, res));
  }
}
BENCHMARK(BM_StampWithLimiting)->Arg(6);

void BM_AssembleWithPattern(benchmark::State& state) {
  const MnaSystem sys = ladder(static_cast<std::size_t>(state.range(0)));
  const auto x = operating_point(sys.n);
  std::vector<double> jac(sys.n * sys.n), res(sys.n);
  std::vector<std::size_t> pattern;
  // The first call starts from an empty pattern and is left out of the timing; the timed calls get
  // the pattern it has already filled.
  assemble_with_pattern(sys, x, 1.0, jac, res, pattern);
  for (auto _ : state) {
    assemble_with_pattern(sys, x, 1.0, jac, res, pattern);
    benchmark::DoNotOptimize(jac.data());
  }
  state.counters["pattern"] = static_cast<double>(pattern.size());
}
BENCHMARK(BM_AssembleWithPattern)->Arg(2)->Arg(6);

void BM_UpdateDeviceNoise(benchmark::State& state) {
  MnaSystem sys = ladder(6);
  // A fixed starting seed makes each run of the benchmark begin the same way.
  std::uint64_t seed = 0x9E3779B97F4A7C15u;
  for (auto _ : state) {
    update_device_noise(sys.devices, seed, 48000.0, 1.0);
    benchmark::DoNotOptimize(seed);
  }
}
BENCHMARK(BM_UpdateDeviceNoise);

void BM_WrightOmega(benchmark::State& state) {
  double u = -3.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(wright_omega(u));
    // Sweeps the argument upwards in steps of 0.37. The value that first passes 20, about 20.31,
    // is still evaluated before the restart at −3, giving 64 arguments per sweep. BM_OmegaTable
    // uses the same sweep, so the two compare like for like.
    u = u > 20.0 ? -3.0 : u + 0.37;
  }
}
BENCHMARK(BM_WrightOmega);

void BM_OmegaTable(benchmark::State& state) {
  // The table is fetched before the loop, so any work to set it up stays out of the timing.
  const OmegaTable& t = omega_table();
  double u = -3.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(t.eval(u));
    u = u > 20.0 ? -3.0 : u + 0.37;
  }
}
BENCHMARK(BM_OmegaTable);

}  // namespace
