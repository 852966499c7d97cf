// Estimate of what a device-bypass tolerance would save, observed on a running engine: per
// tolerance, a device is evaluated when one of its terminal voltages moved more than the
// tolerance since its last evaluation, and bypassed otherwise. The engine is only read.
//
// Devices counted: Diode and DiodeRs (class 0, diodes), Bjt (1), Pmos (2), Njfet (3), numbered
// across the engine's blocks in stepping and device order. A device's memory starts at zero
// volts, so a device first seen with a terminal away from 0 V counts as evaluated.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "solver/src/rt_blocks/block_engine.h"

namespace solver {

struct BypassProbe {
  using Counts = std::pair<std::uint64_t, std::uint64_t>;

  std::vector<double> tolerances;                          // V
  std::vector<std::vector<std::array<double, 3>>> memory;  // per tolerance, per device seen
  std::vector<Counts> counts;                              // per tolerance: (evaluations, bypasses)
  std::array<Counts, 4> classes{};  // per class: (devices seen, bypasses at the second tolerance)

  static BypassProbe create(std::vector<double> tolerances);

  // Once per sample, after the engine's step.
  void observe(const BlockEngine& engine);
};

}  // namespace solver
