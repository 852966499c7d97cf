// Compiling a circuit of board size: 29 gyrator bands on one summing pair, each a fader, a
// series capacitor, two resistors, a capacitor and one section of a dual op-amp. The back
// network is recompiled this way on the audio thread when the level potentiometer moves.
#include <benchmark/benchmark.h>

#include <string>

#include "base/src/numfmt.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/compile_circuit.h"
#include "solver/src/lib/netlist.h"

namespace {

std::string num(int i) { return base::fmt_display(static_cast<double>(i)); }

// Writes the netlist as nested bracketed text. Pins 1 and 3 of all 29 potentiometers go to the two
// shared nets SL and SR, which grow with each pass and so are gathered in strings of their own,
// while the nets local to a band are appended to nets.
std::string band_netlist() {
  std::string comps, nets = " (net (name GND)";
  std::string left = " (net (name SL)", right = " (net (name SR)";
  const auto node = [](const std::string& ref, int pin) { return " (node (ref " + ref + ") (pin " + num(pin) + "))"; };
  for (int i = 0; i < 29; ++i) {
    const std::string b = num(i);
    comps += " (comp (ref P" + b + ") (value 10k) (libsource (part R_Potentiometer)))";
    comps += " (comp (ref CS" + b + ") (value 100n) (libsource (part C)))";
    comps += " (comp (ref CG" + b + ") (value 10n) (libsource (part C)))";
    comps += " (comp (ref RS" + b + ") (value 330) (libsource (part R)))";
    comps += " (comp (ref RB" + b + ") (value 68k) (libsource (part R)))";
    comps += " (comp (ref U" + b + ") (value \"\") (libsource (part B082D)))";
    left += node("P" + b, 1);
    right += node("P" + b, 3);
    nets += node("RB" + b, 2);
    nets += ") (net (name W" + b + ")" + node("P" + b, 2) + node("CS" + b, 1) + ")";
    nets += " (net (name A" + b + ")" + node("CS" + b, 2) + node("RS" + b, 1) + node("CG" + b, 1) + ")";
    nets += " (net (name B" + b + ")" + node("CG" + b, 2) + node("RB" + b, 1) + node("U" + b, 3) + ")";
    // Pins 1 and 2 of the op-amp share net Y, so this section is wired as a follower with its
    // input on net B.
    nets += " (net (name Y" + b + ")" + node("RS" + b, 2) + node("U" + b, 1) + node("U" + b, 2);
  }
  // The first of the three final brackets closes the net that the last pass left open.
  return "(export (components" + comps + ") (nets" + left + ")" + right + ")" + nets + ")))";
}

// Parsing and circuit building run once before the loop, so only compile_circuit is timed. The
// argument switches the op-amp macros off (0) or on (1), with noise on in both runs.
void BM_CompileBands(benchmark::State& state) {
  auto netlist = solver::parse_netlist(band_netlist());
  if (!netlist.ok()) {
    state.SkipWithError(netlist.error().c_str());
    // take() below needs a successful parse, so a failed one ends the benchmark here.
    return;
  }
  const solver::Circuit circuit = solver::build_circuit(std::move(netlist).take());
  solver::ModelOptions options;
  options.opamp_macros = state.range(0) != 0;
  options.noise_on = true;
  for (auto _ : state) {
    auto compiled = solver::compile_circuit(circuit, options, true);
    benchmark::DoNotOptimize(compiled);
  }
  // Items are components, 6 per band and 174 in the netlist text, so the reported rate is
  // components compiled per second.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * circuit.netlist.components.size()));
}
BENCHMARK(BM_CompileBands)->Arg(0)->Arg(1);

}  // namespace
