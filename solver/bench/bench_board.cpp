// One whole board (front network → corrector modal filter → back network, as the plug-in
// steps it) at 48 and 192 kHz internal rate: real-time factor and the share of each network;
// and the cost of the two in-place changes, a LEVEL rebuild of the back network and a new
// corrector model (rebuild, linearisation, modal filter, 256-sample check).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <vector>

#include "solver/src/m11/band_data.h"
#include "solver/src/modal/modal_filter.h"
#include "solver/tests/board_engine_fixture.h"

using namespace solver;
namespace be = board_engine;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr std::size_t kChunk = 256;

BlockEngine make(ModelVariant v, double rate) {
  auto e = be::network(v, rate);
  if (!e.ok()) base::fatal("board network: " + e.error());
  return std::move(e).take();
}

ModelOptions corrector_options(double rate, double up) {
  ModelOptions o = be::network_options(ModelVariant::Corrector, rate);
  for (std::size_t k = 0; k < kBandCount; k += 3) set_band_slider(o, k, up);
  return o;
}

ModalFilter corrector_model(BlockEngine& net, const ModelOptions& o) {
  if (!net.rebuild(be::board(), o, m11_block_table(ModelVariant::Corrector)).ok()) base::fatal("corrector rebuild");
  const std::optional<StateSpace> ss = net.linearize(*net.node_index(m11_corrector_output_node()));
  if (!ss) base::fatal("corrector not linear");
  auto m = build_modal_filter(*ss, 1e-9);
  if (!m.ok()) base::fatal(m.error());
  const ModalCheck c = check_modal_filter(*m, *ss, 256);
  if (!(c.max_error <= 1e-3 * std::max(c.max_reference, 1e-9))) base::fatal("corrector model check");
  return std::move(m).take();
}

using Clock = std::chrono::steady_clock;

// arg: internal rate. A 1 kHz sine at half of host full scale, a few bands boosted. Each
// iteration runs kChunk samples network by network (the front never reads what comes after
// it), timing each network's share of the chunk.
void BM_WholeBoard(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  BlockEngine front = make(ModelVariant::Front, rate);
  BlockEngine corr_net = make(ModelVariant::Corrector, rate);
  ModalFilter corr = corrector_model(corr_net, corrector_options(rate, 0.8));
  BlockEngine back = make(ModelVariant::Back, rate);
  const std::size_t fo = *front.node_index(m11_front_output_node());
  const std::size_t op = *back.node_index(m11_output_pos_node()), on = *back.node_index(m11_output_neg_node());
  const double front_offset = front.x[fo];
  std::array<double, kChunk> c{}, y{};
  std::array<double, 3> spent{};
  const double w = 2.0 * kPi * 1000.0 / rate;
  std::uint64_t k = 0;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    for (std::size_t i = 0; i < kChunk; ++i) {
      const double q = 0.5 * be::kInputScale * std::sin(w * static_cast<double>(k++));
      front.process(q * 0.5, q * -0.5);
      c[i] = front.x[fo] - front_offset;
    }
    const Clock::time_point t1 = Clock::now();
    for (std::size_t i = 0; i < kChunk; ++i) y[i] = corr.step(c[i]);
    const Clock::time_point t2 = Clock::now();
    for (std::size_t i = 0; i < kChunk; ++i) {
      back.process(y[i], 0.0);
      y[i] = back.x[op] - back.x[on];
    }
    const Clock::time_point t3 = Clock::now();
    benchmark::DoNotOptimize(y.data());
    spent[0] += std::chrono::duration<double>(t1 - t0).count();
    spent[1] += std::chrono::duration<double>(t2 - t1).count();
    spent[2] += std::chrono::duration<double>(t3 - t2).count();
  }
  const double total = spent[0] + spent[1] + spent[2];
  // Audio seconds per CPU second.
  state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations() * kChunk) / rate,
                                                  benchmark::Counter::kIsRate);
  state.counters["front"] = spent[0] / total;
  state.counters["corrector"] = spent[1] / total;
  state.counters["back"] = spent[2] / total;
  state.counters["modes"] = static_cast<double>(corr.kept);
}
BENCHMARK(BM_WholeBoard)->ArgName("rate")->Arg(48000)->Arg(192000)->Unit(benchmark::kMicrosecond);

// arg: internal rate. LEVEL moved between 0.50 and 0.51 by an in-place rebuild of the back
// network (what the plug-in does on the audio thread), with a sample stepped in between.
void BM_LevelRebuild(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  BlockEngine back = make(ModelVariant::Back, rate);
  const ModelOptions base = be::network_options(ModelVariant::Back, rate);
  std::array<ModelOptions, 2> levels{base, base};
  set_level_pot(levels[0], 0.5);
  set_level_pot(levels[1], 0.49);
  std::size_t i = 0;
  for (auto _ : state) {
    if (!back.rebuild(be::board(), levels[i++ % 2], m11_block_table(ModelVariant::Back)).ok()) base::fatal("rebuild");
    back.process(0.0, 0.0);
  }
}
BENCHMARK(BM_LevelRebuild)->ArgName("rate")->Arg(48000)->Arg(192000)->Unit(benchmark::kMicrosecond);

// arg: internal rate. A new corrector model for a fader change: in-place rebuild of the
// corrector network, linearisation, modal filter and its 256-sample check.
void BM_CorrectorModel(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  BlockEngine net = make(ModelVariant::Corrector, rate);
  const std::array<ModelOptions, 2> settings{corrector_options(rate, 0.8), corrector_options(rate, 0.2)};
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(corrector_model(net, settings[i++ % 2]));
}
BENCHMARK(BM_CorrectorModel)->ArgName("rate")->Arg(48000)->Arg(192000)->Unit(benchmark::kMillisecond);

}  // namespace
