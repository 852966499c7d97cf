// Allocation count of a block's steps over a drive that slews, clips and jumps: a 2 kHz sine
// of amplitude amp plus a 5 V square every 50 samples, each sample stepped once with the
// unlimited budget and once with a budget of 4 evaluations.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "solver/src/rt_blocks/block.h"
#include "solver/tests/block_fixtures.h"
#include "testsupport/alloc_counter.h"

namespace block_fixture {

inline std::size_t step_allocations(solver::Block& b, double amp, int samples) {
  std::size_t allocations = 0;
  for (int k = 1; k <= samples; ++k) {
    const double u = amp * std::sin(2.0 * 3.141592653589793 * 2000.0 * k * kDt) + ((k / 50) % 2 ? 5.0 : 0.0);
    for (std::uint64_t budget : {solver::kNoBudget, std::uint64_t{4}}) {
      b.input_prev[0] = b.input_now[0];
      b.input_now[0] = u;
      b.set_inputs(1.0);
      testsupport::AllocCounter counter;
      (void)b.step(budget);
      allocations += counter.count();
    }
  }
  return allocations;
}

}  // namespace block_fixture
