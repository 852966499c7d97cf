// Errors of the nodal solvers: a singular matrix at an elimination step, or a Newton
// iteration that did not converge. Their texts are the system's own (Slovak).
#pragma once

#include <cstddef>
#include <string>
#include <variant>

namespace solver {

struct SolverError {
  // The elimination step (0-based column) whose best pivot was too small.
  struct SingularMatrix {
    std::size_t column = 0;
    bool operator==(const SingularMatrix&) const = default;
  };
  struct NotConverged {
    bool operator==(const NotConverged&) const = default;
  };

  std::variant<SingularMatrix, NotConverged> kind;

  static SolverError singular_matrix(std::size_t column) { return {SingularMatrix{column}}; }
  static SolverError not_converged() { return {NotConverged{}}; }

  // "singulárna matica v stĺpci {}" or "NR nekonvergovala"; also the display form.
  std::string to_text() const;

  bool operator==(const SolverError&) const = default;
};

}  // namespace solver
