// The five-node solve of the auxiliary block and its 5 x 5 linear solver, apart so that each
// can be checked on its own.
#pragma once

#include <array>
#include <cstddef>

#include "solver/src/rt/aux_block.h"

namespace solver::aux_network {

// Unknown order of the five-node system (also the fixed elimination order).
enum Node : std::size_t { kDrive = 0, kHold1 = 1, kHold2 = 2, kLink = 3, kOut = 4 };

using Mat5 = std::array<double, 25>;  // row-major
using Vec5 = std::array<double, 5>;

// Solves a x = b, x into b; a is overwritten. With `structured`, eliminates in the fixed order
// while every pivot is at least 1e-300 in magnitude and no smaller than an entry it eliminates,
// else (and without `structured`) by partial pivoting on the whole matrix. False when a pivot
// of the pivoted elimination is below 1e-300 in magnitude (or not a number): b then holds no
// solution.
bool solve5(Mat5& a, Vec5& b, bool structured);

// Current and conductance of a network diode at voltage v: closed form through the Wright omega
// function for a series resistance rs > 0; otherwise the junction law, cut off to -Is with no
// conductance below -25 n Vt when `fast`.
struct DiodeIg {
  double i = 0.0;
  double g = 0.0;
};
DiodeIg network_diode(double v, double rs, bool fast);

// The network over a sub-step of length h with the amplifier at z behind r_out and input 2 at
// in2: Newton from the block's node voltages, the capacitors' companions from their voltages
// and currents at entry. Stores the node voltages and the capacitor currents of the next
// sub-step; counts iterations and unconverged solves. A solve whose pivoted elimination meets a
// vanishing pivot ends unconverged at its last iterate.
void network_substep(AuxBlock& b, double z, double r_out, double in2, double h);

}  // namespace solver::aux_network
