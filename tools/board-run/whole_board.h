// One whole board outside any host: the front network, the corrector as a modal filter and
// the back network, stepped per internal sample as the plug-in steps them.
//
// Per sample, with u in host units (1.0 = full scale):
//   q = u · kInputScale;  front.process(q/2, −q/2)
//   c = v(front out) − front_offset;  y = corrector.step(c)
//   back.process(y, 0);  out = (v(out+) − v(out−) − out_offset) / kInputScale
// The offsets are the rest values of the networks as constructed. Band faders and the EQ
// switch rebuild the corrector network in place and make a new checked modal filter (its
// state carried over); LEVEL rebuilds the back network in place.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/src/result.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/model_options.h"
#include "solver/src/m11/band_data.h"
#include "solver/src/modal/modal_filter.h"
#include "solver/src/rt_blocks/block_engine.h"

namespace boardrun {

// Host full scale into the front network's input pair, in volts.
inline constexpr double kInputScale = 11.233724381389269;

using BandGains = std::array<double, solver::kBandCount>;  // dB, clamped to ±12

struct WholeBoard {
  double rate = 0.0;
  solver::BlockEngine front;
  solver::BlockEngine corrector_network;  // kept for in-place rebuilds
  solver::ModalFilter corrector;
  solver::BlockEngine back;
  solver::ModelOptions back_options;  // level not set
  std::size_t front_out = 0, corrector_out = 0, out_pos = 0, out_neg = 0;
  double front_offset = 0.0, out_offset = 0.0;

  // The board at `rate` Hz with the bands centred, EQ in and LEVEL `level`. Errors: those of
  // the netlist reader and the engines, and "model: <role>" for a missing named node.
  static base::Result<WholeBoard> create(double rate, double level);

  // New fader and EQ-switch settings: the corrector network rebuilt in place, linearised and
  // made into a modal filter that must match its state space within 1e-3 over 256 samples;
  // the running filter's state goes into the new one.
  base::Status set_bands(const BandGains& gains, bool eq_on);
  // LEVEL 0..1: the back network rebuilt in place with the potentiometer at 1 − level.
  base::Status set_level(double level);

  // One internal sample.
  double process(double u) {
    const double q = u * kInputScale;
    front.process(q * 0.5, q * -0.5);
    const double y = corrector.step(front.x[front_out] - front_offset);
    back.process(y, 0.0);
    return (back.x[out_pos] - back.x[out_neg] - out_offset) / kInputScale;
  }
};

// The board's circuit, read from the stored netlist once per process.
base::Result<const solver::Circuit*> board_circuit();

}  // namespace boardrun
