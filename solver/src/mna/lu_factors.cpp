#include "solver/src/mna/lu_factors.h"

#include "base/src/fatal.h"

namespace solver {

LuFactors LuFactors::with_capacity(std::size_t l_entries, std::size_t step_entries, std::size_t u_entries) {
  LuFactors out;
  out.l.reserve(l_entries);
  out.steps.reserve(step_entries);
  out.u.reserve(u_entries);
  return out;
}

void LuFactors::apply(std::span<double> f) const {
  // Every row number in the factors is below the number of steps (the matrix order).
  if (f.size() < steps.size()) base::fatal("LuFactors::apply: right-hand side shorter than the factors");
  double* const v = f.data();
  for (const Multiplier& e : l) v[e.row] -= e.multiplier * v[e.pivot_row];
  for (const Step& s : steps) {
    double r = v[s.pivot_row];
    for (std::uint32_t i = s.begin; i < s.end; ++i) r -= u[i].value * v[u[i].slot];
    v[s.pivot_row] = s.inv_pivot * r;
  }
}

}  // namespace solver
