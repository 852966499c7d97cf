// The built .clap through the host interface at 48 kHz stereo, real-time rendering:
// CPU per second of audio by oversampling choice (a sine, and pink noise through two raised
// bands), and the block times under band-fader and LEVEL automation, the worker building
// corrector models meanwhile: worst and mean in wall time, and the audio thread's CPU time per
// block as median, 99th percentile and worst.
//
// PELM_BENCH_CLAP names another .clap to load instead of the one built with this tree, so that
// two builds run through the same benchmark. PELM_BENCH_CLAP_B names a second one for the paired
// benchmark, which runs both in one process, turn about, so that a shared machine's changing
// speed falls on both alike.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "framework/src/param.h"
#include "tools/test-host/src/audio.h"
#include "tools/test-host/src/module.h"
#include "tools/test-host/src/session.h"

namespace {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kBlock = 512;

std::unique_ptr<testhost::Module> load_module(const std::string& path) {
  auto r = testhost::Module::load(path);
  if (!r.ok()) base::fatal(r.error());
  return std::move(r).take();
}

const testhost::Module& module() {
  static const std::unique_ptr<testhost::Module> m = [] {
    const char* other = std::getenv("PELM_BENCH_CLAP");
    return load_module(other != nullptr && *other != '\0' ? std::string(other) : PELM_CLAP_PATH);
  }();
  return *m;
}

testhost::ParamEvent set(const char* id, double v) { return {0, fw::param_hash(id), v, false}; }

// A session processing at 48 kHz whose state was saved with `os` and `settings` applied, so
// that activation builds the engine with them.
std::unique_ptr<testhost::Session> started(double os, std::vector<testhost::ParamEvent> settings = {},
                                           const testhost::Module& m = module()) {
  auto s = std::move(testhost::Session::create(m)).take();
  settings.push_back(set("os", os));
  s->process(testhost::Channels(2, std::vector<float>(16)), 16, settings);
  const auto blob = s->save_state();
  auto p = std::move(testhost::Session::create(m)).take();
  if (!p->load_state(blob) || !p->activate(kRate, 1, kBlock) || !p->start()) base::fatal("activation failed");
  return p;
}

// CPU time of the calling thread, s.
double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Pink noise (white noise from xorshift64 through a three-pole approximation of a -3 dB/octave
// slope), scaled to `rms`, cut into blocks of kBlock stereo frames; the right channel is the
// left delayed by one block.
std::vector<testhost::Channels> pink_blocks(double seconds, double rms) {
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  std::vector<double> x(frames);
  std::uint64_t s = 0x9e3779b97f4a7c15ULL;
  double b0 = 0.0, b1 = 0.0, b2 = 0.0;
  for (double& v : x) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    const double w = static_cast<double>(s >> 11) * 0x1.0p-53 * 2.0 - 1.0;
    b0 = 0.99765 * b0 + w * 0.0990460;
    b1 = 0.96300 * b1 + w * 0.2965164;
    b2 = 0.57000 * b2 + w * 1.0526913;
    v = b0 + b1 + b2 + w * 0.1848;
  }
  double sum = 0.0;
  for (double v : x) sum += v * v;
  const double k = rms / std::sqrt(sum / static_cast<double>(frames));
  std::vector<testhost::Channels> blocks;
  for (std::size_t at = kBlock; at + kBlock <= frames; at += kBlock) {
    testhost::Channels c(2, std::vector<float>(kBlock));
    for (std::size_t i = 0; i < kBlock; ++i) {
      c[0][i] = static_cast<float>(k * x[at + i]);
      c[1][i] = static_cast<float>(k * x[at + i - kBlock]);
    }
    blocks.push_back(std::move(c));
  }
  return blocks;
}

// The faders of the pink-noise load: 250 Hz at +12 dB, 4 kHz at +6 dB.
std::vector<testhost::ParamEvent> pink_faders() { return {set("l_band_10", 12.0), set("l_band_22", 6.0)}; }

// `count` blocks of the pink-noise loop through s, from block `at` on (advanced, wrapping).
void process_pink(testhost::Session& s, const std::vector<testhost::Channels>& blocks, std::size_t count,
                  std::size_t& at) {
  for (std::size_t b = 0; b < count; ++b, at = (at + 1) % blocks.size()) {
    benchmark::DoNotOptimize(s.process(blocks[at], kBlock));
  }
}

// One iteration: one second of a 1 kHz sine at -12 dBFS.
void BM_AudioSecond(benchmark::State& state) {
  auto s = started(static_cast<double>(state.range(0)));
  const auto block = testhost::sine_signal(kRate, 2, kBlock / kRate, 1000.0, 0.25).channels;
  const int blocks = static_cast<int>(kRate / kBlock);
  for (auto _ : state) {
    for (int b = 0; b < blocks; ++b) benchmark::DoNotOptimize(s->process(block, kBlock));
  }
  // Audio seconds per second of processing: the real-time factor; its inverse the CPU share.
  state.counters["realtime_factor"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AudioSecond)->Arg(0)->Arg(1)->Arg(2)->ArgName("os")->Unit(benchmark::kMillisecond)->MinTime(3.0);

// One iteration: one second of pink noise at -20 dBFS rms (out of a 10 s loop) with 250 Hz at
// +12 dB and 4 kHz at +6 dB.
void BM_PinkSecond(benchmark::State& state) {
  auto s = started(static_cast<double>(state.range(0)), pink_faders());
  const std::vector<testhost::Channels> blocks = pink_blocks(10.0, 0.1);
  const std::size_t per_second = static_cast<std::size_t>(kRate / kBlock);
  std::size_t at = 0;
  for (auto _ : state) process_pink(*s, blocks, per_second, at);
  state.counters["realtime_factor"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PinkSecond)->Arg(0)->Arg(1)->Arg(2)->ArgName("os")->Unit(benchmark::kMillisecond)->MinTime(3.0);

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(k, v.size() - 1)];
}

// Every block moves one band fader (cycling through the bands) and LEVEL.
void BM_BlockUnderAutomation(benchmark::State& state) {
  auto s = started(static_cast<double>(state.range(0)));
  const auto block = testhost::sine_signal(kRate, 2, kBlock / kRate, 1000.0, 0.25).channels;
  double worst = 0.0, total = 0.0;
  std::vector<double> cpu;
  cpu.reserve(static_cast<std::size_t>(state.max_iterations));
  std::int64_t n = 0;
  const char* bands[] = {"l_band_3", "l_band_9", "l_band_16", "l_band_22", "l_band_27"};
  for (auto _ : state) {
    const double phase = static_cast<double>(n % 200) / 200.0;
    const std::vector<testhost::ParamEvent> ev = {set(bands[n % 5], -12.0 + 24.0 * phase),
                                                  set("l_level", 0.3 + 0.5 * phase)};
    const double c0 = thread_cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(s->process(block, kBlock, ev));
    const double dt = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    cpu.push_back(1e6 * (thread_cpu_seconds() - c0));
    worst = std::max(worst, dt);
    total += dt;
    ++n;
  }
  state.counters["worst_block_us"] = worst;
  state.counters["mean_block_us"] = total / static_cast<double>(std::max<std::int64_t>(n, 1));
  state.counters["block_budget_us"] = 1e6 * kBlock / kRate;
  state.counters["cpu_p50_us"] = percentile(cpu, 0.5);
  state.counters["cpu_p99_us"] = percentile(cpu, 0.99);
  state.counters["cpu_worst_us"] = cpu.empty() ? 0.0 : *std::max_element(cpu.begin(), cpu.end());
}
BENCHMARK(BM_BlockUnderAutomation)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("os")
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

// The load of BM_PinkSecond through the module (A) and PELM_BENCH_CLAP_B (B) in turns of a
// quarter second, in the order A B, B A, A B, ...; one iteration is one turn of each. Counters:
// each one's real-time factor over its turns (median) and the ratio of A's CPU time to B's over
// the pairs of turns, median with 10th and 90th percentiles.
void BM_PinkPaired(benchmark::State& state) {
  const char* other = std::getenv("PELM_BENCH_CLAP_B");
  if (other == nullptr || *other == '\0') {
    state.SkipWithError("PELM_BENCH_CLAP_B names no .clap");
    return;
  }
  const std::unique_ptr<testhost::Module> mb = load_module(other);
  auto sa = started(static_cast<double>(state.range(0)), pink_faders());
  auto sb = started(static_cast<double>(state.range(0)), pink_faders(), *mb);
  const std::vector<testhost::Channels> blocks = pink_blocks(10.0, 0.1);
  const std::size_t per_turn = static_cast<std::size_t>(0.25 * kRate / kBlock);
  const double turn_seconds = static_cast<double>(per_turn * kBlock) / kRate;
  std::size_t at_a = 0, at_b = 0;
  const auto turn = [&](testhost::Session& s, std::size_t& at) {
    const double c0 = thread_cpu_seconds();
    process_pink(s, blocks, per_turn, at);
    return (thread_cpu_seconds() - c0) / turn_seconds;
  };
  for (int w = 0; w < 4; ++w) {
    turn(*sa, at_a);
    turn(*sb, at_b);
  }
  std::vector<double> ta, tb, ratio;
  for (std::vector<double>* v : {&ta, &tb, &ratio}) v->reserve(static_cast<std::size_t>(state.max_iterations));
  std::int64_t n = 0;
  for (auto _ : state) {
    double a = 0.0, b = 0.0;
    if (n++ % 2 == 0) {
      a = turn(*sa, at_a);
      b = turn(*sb, at_b);
    } else {
      b = turn(*sb, at_b);
      a = turn(*sa, at_a);
    }
    ta.push_back(a);
    tb.push_back(b);
    ratio.push_back(a / b);
  }
  state.counters["a_realtime_factor"] = 1.0 / percentile(ta, 0.5);
  state.counters["b_realtime_factor"] = 1.0 / percentile(tb, 0.5);
  state.counters["a_over_b_p10"] = percentile(ratio, 0.1);
  state.counters["a_over_b_p50"] = percentile(ratio, 0.5);
  state.counters["a_over_b_p90"] = percentile(ratio, 0.9);
}
BENCHMARK(BM_PinkPaired)->Arg(0)->Arg(1)->Arg(2)->ArgName("os")->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
