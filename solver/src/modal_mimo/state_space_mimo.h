// A discrete multi-input multi-output state space around a reference point:
//   δ[k+1] = A·δ[k] + B·u[k] + e,   y[k] = y0 + C·δ[k] + D·u[k],   δ = x − x0
// with n states, m inputs and p outputs; e is a constant term of the state update (the drift
// of an identification around a point that is not at rest). Matrices are row-major.
#pragma once

#include <cstddef>
#include <vector>

namespace solver {

struct StateSpaceMimo {
  std::vector<double> a;   // n × n
  std::vector<double> b;   // n × m
  std::vector<double> c;   // p × n
  std::vector<double> d;   // p × m
  std::vector<double> e;   // n
  std::vector<double> x0;  // n: state at rest
  std::vector<double> y0;  // p: outputs at rest
  std::size_t n = 0;
  std::size_t m = 0;
  std::size_t p = 0;
};

// Fatal (with `what` in the message) unless every list has the length n, m and p give it.
void check_state_space_shape(const StateSpaceMimo& ss, const char* what);

}  // namespace solver
