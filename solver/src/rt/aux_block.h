// A hand-solved model of a small nonlinear side circuit that runs beside a network as an extra
// source: a rectifier onto a 2 µF hold capacitor, a diode shaping stage on a 12 V rail, an
// output amplifier clipping at 13 V (100 Ω inside, 220 Ω outside its output) and a charge
// network of four diodes and three capacitors:
//
//   amplifier --220-- DRIVE --DA--> LINK --1.8k-- OUT --470k-- in2
//                     DRIVE --DB--> HOLD1 (1 µF, 1 MΩ)   LINK --DD--> HOLD1
//                     DRIVE --DC--> HOLD2 (5 µF, 90 kΩ)  OUT: 100 nF
//
// The series resistor-diode pairs are solved by scalar Newton, the five nodes by a damped
// Newton on a 5 x 5 system held in local storage; capacitors use the theta method. A sample is
// split into sub-steps whose inputs follow a Catmull-Rom spline through the last four samples
// (the block then runs one sample behind its inputs). Nothing allocates.
//
// Voltages in V, currents in A, resistances in Ω, times in s.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "solver/src/lib/model_options.h"

namespace solver {

struct AuxBlock {
  std::array<std::pair<double, double>, 4> input_history{};  // (in1, in2), oldest first
  double i_cap_hold1 = 0.0;                                  // capacitor currents at the end of the last sub-step
  double i_cap_hold2 = 0.0;
  double i_cap_out = 0.0;
  double rect_i_discharge = 0.0;  // start values of the rectifier's scalar solves
  double rect_i_charge = 0.0;
  double dt = 0.0;
  double rect_cap_v = 0.0;
  double pot_a_ohms = 0.0;       // 47 kΩ track, in the rectifier's charge path
  double pot_b_ohms = 0.0;       // 10 kΩ track, at the shaping node
  double slew_per_sample = 1e9;  // 1e9: unlimited
  double rect_out = 0.0;         // rectifier amplifier output after slew limiting
  double offset_a = 0.0;         // input offsets of the rectifier and shaping amplifiers
  double offset_b = 0.0;
  double net_diode_rs = 0.0;  // series resistance of the network diodes; 0: ideal
  double theta = 0.5;
  std::uint64_t substeps = 4;
  double prev_out = 0.0;  // v_out at the start of the current sample
  double v_hold1 = 0.0;
  double v_hold2 = 0.0;
  double v_out = 0.0;
  double v_drive = -0.5;
  double v_link = 0.0;
  double shaper_diode_v = 0.5;
  double amp_out = -0.5;  // amplifier terminal voltage, behind its 100 Ω
  std::uint64_t newton_iterations = 0;
  std::uint64_t newton_failures = 0;
  bool quick_converge = false;   // accept an iterate early once every network diode has settled
  bool structured_solve = true;  // fixed-order elimination while its pivots allow
  bool fast = true;              // looser scalar tolerances, reverse-biased diodes cut off

  // Construction values, then aux_block_configure.
  static AuxBlock create(double dt, const ModelOptions& options);

  // n sub-steps per sample; 0 counts as 1.
  void set_substeps(std::uint64_t n) { substeps = n == 0 ? 1 : n; }
};

// Potentiometers, slew limit and offsets from the options; the network diodes back to ideal.
void aux_block_configure(AuxBlock& b, const ModelOptions& options);

// One sample; answers v_out of the last sub-step. A sample with a non-finite input is held:
// nothing changes and the present v_out is answered.
double aux_block_process(AuxBlock& b, double in1, double in2);

// One sub-step of length h with inputs in1, in2; answers v_out (held, as above, on a
// non-finite input).
double aux_block_substep(AuxBlock& b, double in1, double in2, double h);

}  // namespace solver
