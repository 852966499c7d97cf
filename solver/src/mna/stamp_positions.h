// Every Jacobian position a system can ever stamp, whatever the solution: the structural
// pattern of its stamps (stamp.h).
//
// Stamps are conditional on the solution (a saturated OpAmp2 input stage stamps no
// conductance, its output row couples to x only inside the swing), so the nonzeros of one
// Jacobian can miss entries that another solution fills. A factorisation or an assembly
// pattern built from one Jacobian must also cover these positions.
//
// Per kind (ground rows and columns skipped):
//   floor                 every diagonal entry
//   R, Diode, DiodeRs,    (a,a) (a,b) (b,a) (b,b)
//   NlCap
//   Bjt                   rows c, b, e x columns c, b, e
//   Pmos, Njfet           rows d, s x columns d, g, s (the conducting orientation varies)
//   OpAmp                 row o x columns o, p, m
//   OpAmp2                row x x columns p, m, x; row o x columns o, x
//   Gyr                   rows a, b x columns c, d; rows c, d x columns a, b
//   Isrc, Noise, Noise1f  nothing
//   port model            rows nodes[i] x columns nodes[j]
#pragma once

#include <cstddef>
#include <vector>

#include "solver/src/mna/mna_system.h"

namespace solver {

// Ascending, duplicate-free row-major positions (row * n + column).
std::vector<std::size_t> stamp_positions(const MnaSystem& sys);

}  // namespace solver
