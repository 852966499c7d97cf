// Operating points of a whole circuit without the block engine, with node voltages by name.
//
// dc_system compiles the circuit in the DC form (capacitors open, listed ones shorted, inputs
// as sources behind their resistance) into a nodal system of node_count − 1 unknowns.
// dc_operating_point solves it by source stepping; analysis_driver by op-amp gain
// continuation: the gains of dc_gain_schedule (those above the target skipped, the target
// last), each solve from the last solution that converged; the result is the point of the
// last gain that converged.
//
// Errors: the compiler's texts, those of source stepping, "odhad nemá {n} hodnôt" for a guess
// that is not one value per unknown, and for analysis_driver "gain {u}: {error}" of the last
// scheduled gain when no solve converged (also when a guess was given: a guess is never
// returned as an operating point).
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/src/result.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/model_options.h"
#include "solver/src/mna/mna_system.h"

namespace solver {

struct OperatingPoint {
  std::map<std::string, double> voltages;  // every name of the circuit's node map (ground 0.0)
  std::vector<double> x;                   // node k at x[k − 1]
};

base::Result<MnaSystem> dc_system(const Circuit& circuit, const ModelOptions& options);

base::Result<OperatingPoint> dc_operating_point(const Circuit& circuit, const ModelOptions& options,
                                                std::optional<std::span<const double>> guess = std::nullopt);

base::Result<OperatingPoint> analysis_driver(const Circuit& circuit, const ModelOptions& options,
                                             std::optional<std::span<const double>> guess = std::nullopt);

}  // namespace solver
