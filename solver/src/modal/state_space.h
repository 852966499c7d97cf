// A discrete single-input single-output state space of an all-linear network.
//   next s = a·s + b·u + x0,   y = c·s + d·u + y0
// s is the state before a sample, u the sample's input and y the output at its end; x0 and y0
// are the next state and the output from a zero state with zero input (the network's fixed
// sources), so a, b, c and d alone describe deviations from that reference.
#pragma once

#include <cstddef>
#include <vector>

namespace solver {

struct StateSpace {
  std::vector<double> a;   // n×n, row-major: entry r·n + i is the effect of state i on next state r
  std::vector<double> b;   // n: effect of the input on the next state
  std::vector<double> c;   // n: effect of the state on the output
  std::vector<double> x0;  // n: next state from a zero state with zero input
  std::size_t n = 0;
  double d = 0.0;   // direct effect of the input on the output
  double y0 = 0.0;  // output from a zero state with zero input
};

}  // namespace solver
