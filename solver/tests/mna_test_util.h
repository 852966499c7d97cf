// Small helpers shared by the mna tests.
#pragma once

#include <cstddef>
#include <vector>

#include "solver/src/mna/mna_system.h"
#include "solver/src/mna/stamp.h"

namespace mna_test {

// jac is row-major n by n, and row and column r belong to node r + 1, since ground has no row.
struct Stamped {
  std::vector<double> jac;
  std::vector<double> res;
  bool limited = false;
  // n must be the size the buffers were stamped with; nothing checks r, c or n.
  double j(std::size_t r, std::size_t c, std::size_t n) const { return jac[r * n + c]; }
};

// stamp_devices into fresh zero buffers.
inline Stamped full(const solver::MnaSystem& sys, const std::vector<double>& x, double lambda = 1.0,
                    std::vector<double>* memory = nullptr) {
  Stamped s{std::vector<double>(sys.n * sys.n, 0.0), std::vector<double>(sys.n, 0.0)};
  // A non-null memory is updated in place, so a second call with it starts from the points this
  // one stored.
  s.limited = solver::stamp_devices(sys, x, memory, lambda, s.jac, s.res);
  return s;
}

// stamp_devices_plain into fresh zero buffers.
inline Stamped plain(const solver::MnaSystem& sys, const std::vector<double>& x, double lambda = 1.0) {
  Stamped s{std::vector<double>(sys.n * sys.n, 0.0), std::vector<double>(sys.n, 0.0)};
  // limited keeps its default false here.
  solver::stamp_devices_plain(sys, x, lambda, s.jac, s.res);
  return s;
}

inline solver::MnaSystem system_of(std::vector<solver::Device> devices, std::size_t n) {
  return solver::MnaSystem(std::move(devices), n);
}

}  // namespace mna_test
