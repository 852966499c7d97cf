// Small hand-built circuits for the Newton and operating-point tests, with the node numbers
// they use. Voltage sources appear as their Norton equivalents (a conductance to ground and a
// current source), so every node is an unknown of the system.
#pragma once

#include <cstddef>
#include <vector>

#include "solver/src/mna/device.h"
#include "solver/src/mna/mna_system.h"

namespace mna_test {

inline constexpr double kGmin = 1e-9;  // the floor stamping adds from every node to ground
inline constexpr double kVt = 0.02585;

// Node 1: current i into a conductance g to ground. V = i / (g + 1e-9).
inline solver::MnaSystem current_into_conductance(double i, double g) {
  return solver::MnaSystem({solver::R{.a = 1, .b = 0, .g = g}, solver::Isrc{.a = 1, .b = 0, .i = i}}, 1);
}

// Nodes 1, 2: 1 mA into node 1, 1 kOhm from 1 to 2 and from 2 to ground (about 2 V and 1 V).
inline solver::MnaSystem divider() {
  return solver::MnaSystem({solver::Isrc{.a = 1, .b = 0, .i = 1e-3}, solver::R{.a = 1, .b = 2, .g = 1e-3},
                            solver::R{.a = 2, .b = 0, .g = 1e-3}},
                           2);
}

// Node 1: a source vs behind r, loaded by the given diode-like device to ground.
inline solver::MnaSystem source_and_load(double vs, double r, solver::Device load) {
  return solver::MnaSystem(
      {solver::R{.a = 1, .b = 0, .g = 1.0 / r}, solver::Isrc{.a = 1, .b = 0, .i = vs / r}, std::move(load)}, 1);
}

// Inverting amplifier: input vin behind r1 into node 1 (the inverting input), feedback rf
// from node 2 (the output) to node 1, non-inverting input on ground.
struct OpAmpStage {
  double vin, r1, rf;
  double gain = 2e5, vmax = 13.0, gout = 1.0 / 75.0;
};
inline solver::MnaSystem inverting_stage(const OpAmpStage& s) {
  return solver::MnaSystem({solver::R{.a = 1, .b = 0, .g = 1.0 / s.r1}, solver::Isrc{.a = 1, .b = 0, .i = s.vin / s.r1},
                            solver::R{.a = 1, .b = 2, .g = 1.0 / s.rf},
                            solver::OpAmp{.p = 0, .m = 1, .o = 2, .gain = s.gain, .vmax = s.vmax, .gout = s.gout}},
                           2);
}

// Four-resistor bias of one transistor: r1 from the supply to the base (node 1), r2 from the
// base to ground, rc from the supply to the collector (node 3), re from the emitter (node 2)
// to ground. The supply resistors are Norton pairs. vcc < 0 with a PNP mirrors the NPN case.
struct BiasStage {
  double vcc, r1, r2, rc, re;
  bool npn = true;
  double is_ = 1e-14, bf = 200.0, br = 2.0;
};
inline solver::MnaSystem bias_stage(const BiasStage& s) {
  using namespace solver;
  return MnaSystem(
      {R{.a = 1, .b = 0, .g = 1.0 / s.r1}, Isrc{.a = 1, .b = 0, .i = s.vcc / s.r1}, R{.a = 1, .b = 0, .g = 1.0 / s.r2},
       R{.a = 3, .b = 0, .g = 1.0 / s.rc}, Isrc{.a = 3, .b = 0, .i = s.vcc / s.rc}, R{.a = 2, .b = 0, .g = 1.0 / s.re},
       Bjt{.c = 3, .b = 1, .e = 2, .is_ = s.is_, .nf = 1.0, .bf = s.bf, .br = s.br, .npn = s.npn}},
      3);
}

// Root of a decreasing (increasing: flip the sign) function on [lo, hi] by bisection in long
// double, to the resolution of long double.
template <class F>
long double bisect(F f, long double lo, long double hi) {
  for (int i = 0; i < 400 && hi - lo > 0; ++i) {
    const long double mid = lo + (hi - lo) / 2;
    if (mid == lo || mid == hi) break;
    if (f(mid) > 0) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo + (hi - lo) / 2;
}

}  // namespace mna_test
