/*
 * Turns a solver error into text; anything but a singular matrix reads as non-convergence.
 */
#include "solver/src/mna/solver_error.h"

namespace solver {

std::string SolverError::to_text() const {
  if (const auto* s = std::get_if<SingularMatrix>(&kind)) {
    return "singulárna matica v stĺpci " + std::to_string(s->column);
  }
  return "NR nekonvergovala";
}

}  // namespace solver
