// LEVEL written into the back network in place.
//
// The level potentiometer's two track halves are resistors of one block of the back network,
// and moving LEVEL changes nothing else. Instead of compiling and partitioning the whole
// network again (BlockEngine::rebuild) the halves' new conductances are computed as the
// compiler computes them (potentiometer_halves of the pot's track at level_pot_position(1 −
// level)) and written into that block (BlockEngine::set_conductances), which leaves the engine
// exactly as the rebuild does. Applying allocates nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "solver/src/lib/block_spec.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/model_options.h"
#include "solver/src/rt_blocks/block_engine.h"

namespace pelm {

struct LevelStage {
  std::size_t block = 0;
  std::size_t first = 0;   // device index of the half from pin 1 to the wiper
  std::size_t second = 0;  // device index of the half from the wiper to pin 3
  double track = 0.0;      // ohms

  // Where the halves sit in `back`, built from `circuit` with `options` (the back network's,
  // without a level setting) at `level`: found by partitioning the network at two other levels
  // and keeping the elements that differ. Nothing, and the caller rebuilds, when anything but
  // two resistors of one block follows the level, when their values are not the compiler's
  // rule, or when noise sources follow the resistor values (noise_on).
  static std::optional<LevelStage> locate(const solver::Circuit& circuit, const solver::ModelOptions& options,
                                          std::span<const solver::BlockSpec> table, const solver::BlockEngine& back,
                                          double level);

  // The halves' conductances at LEVEL 0..1.
  std::pair<double, double> conductances(double level) const;
  // Writes them into `back`; false when the engine refused (see set_conductances).
  bool apply(solver::BlockEngine& back, double level) const;
};

}  // namespace pelm
