// Reading, interpreting and numbering a netlist of board size, and descrambling it.
#include <benchmark/benchmark.h>

#include <string>

#include "base/src/numfmt.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/netlist.h"
#include "solver/src/lib/sexpr.h"
#include "solver/src/skryte/skryte.h"

namespace {

// About 57 kB: 300 components with two pins each, chained through 301 nets.
std::string board_sized_netlist() {
  // Resistor i has pin 1 on net i and pin 2 on net i + 1, so R0 joins N0 and N1.
  std::string s = "(export (version D) (components";
  for (int i = 0; i < 300; ++i) {
    s += " (comp (ref R" + base::fmt_display(static_cast<double>(i)) +
         ") (value 4k7) (footprint R_0805) (libsource (lib Device) (part R) (description Resistor)))";
  }
  s += ") (nets";
  for (int i = 0; i <= 300; ++i) {
    s += " (net (code " + base::fmt_display(static_cast<double>(i)) + ") (name /N" +
         base::fmt_display(static_cast<double>(i)) + ")";
    // Net i collects pin 2 of resistor i − 1 and pin 1 of resistor i. The end nets, 0 and 300,
    // lack one neighbour and get a single node each; the two guards keep references to R-1 and
    // R300 out of the text.
    if (i > 0) s += " (node (ref R" + base::fmt_display(static_cast<double>(i - 1)) + ") (pin 2) (pintype passive))";
    if (i < 300) s += " (node (ref R" + base::fmt_display(static_cast<double>(i)) + ") (pin 1) (pintype passive))";
    s += ")";
  }
  return s + "))";
}

void BM_ReadSexpr(benchmark::State& state) {
  const std::string text = board_sized_netlist();
  for (auto _ : state) benchmark::DoNotOptimize(solver::read_sexpr(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadSexpr);

void BM_ParseAndNumber(benchmark::State& state) {
  const std::string text = board_sized_netlist();
  for (auto _ : state) {
    // build_circuit takes the netlist by move, so every iteration has to parse again and the
    // timing covers both steps.
    auto n = solver::parse_netlist(text);
    benchmark::DoNotOptimize(solver::build_circuit(std::move(n).take()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseAndNumber);

void BM_DescrambleNetlist(benchmark::State& state) {
  // Scrambling happens once, before the loop, so the timing covers descrambling alone. The byte
  // rate is counted on the stored form, not on the plain text.
  const auto stored = solver::skryte::scramble(board_sized_netlist());
  for (auto _ : state) benchmark::DoNotOptimize(solver::skryte::descramble_netlist(stored));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stored.size()));
}
BENCHMARK(BM_DescrambleNetlist);

}  // namespace
