// The composite model's tests and benchmark: a synthetic modal surrogate of a chosen state size.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "base/src/fatal.h"
#include "solver/src/modal_mimo/modal_lure.h"

namespace composite_test {

// n distinct stable real modes, small couplings, no channels; y0[0] = marker tells models apart.
inline solver::ModalLure surrogate(std::size_t n, std::size_t inputs = 2, std::size_t outputs = 3,
                                   double marker = 0.0) {
  solver::StateSpaceMimo ss;
  ss.n = n;
  ss.m = inputs;
  ss.p = outputs;
  ss.a.assign(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) ss.a[i * n + i] = 0.9 - 0.8 * static_cast<double>(i) / static_cast<double>(n);
  ss.b.assign(n * inputs, 1e-4);
  ss.c.assign(outputs * n, 0.1);
  ss.d.assign(outputs * inputs, 0.1);
  ss.e.assign(n, 0.0);
  ss.x0.assign(n, 0.0);
  ss.y0.assign(outputs, 0.0);
  ss.y0[0] = marker;
  auto lure = solver::ModalLure::create(ss, inputs, {});
  if (!lure.ok()) base::fatal("surrogate: " + lure.error());
  return std::move(lure).take();
}

}  // namespace composite_test
