/*
 * Gets a diode's current and slope from one omega evaluation, without iterating.
 */
#include "solver/src/rt_fast/diode_rs_table.h"

namespace solver {

DiodeRsTable diode_rs_table_new(const DiodeSection& params, double extra) { return params.with_series(extra); }

DiodeRsCurrent diode_rs_table_eval(const DiodeRsTable& t, double v) {
  if (v < -16.0 * t.nvt) return {-t.is_, 0.0};
  const double u = (v + t.rs * t.is_) / t.nvt + t.offset;
  const double w = t.table->eval(u);
  // dw/du = w/(1 + w) and du/dv = 1/nvt, so nvt cancels from the slope.
  return {t.nvt / t.rs * w - t.is_, w / ((1.0 + w) * t.rs)};
}

}  // namespace solver
