// Evaluation-point limiting of junctions and op-amp inputs against a remembered point.
#pragma once

#include <cmath>

#include "solver/src/mna/detail/device_math.h"

namespace solver::detail {

// Junction rule (pnjlim): with v the junction voltage and m the remembered point (NaN: none),
// a large forward step beyond vcrit = nVt ln(nVt / (sqrt2 is)) is cut back to a logarithmic
// step from m.
inline double junction_vcrit(double nvt, double is) { return nvt * std::log(nvt / (std::sqrt(2.0) * is)); }

// The junction rule with its threshold vcrit = junction_vcrit(nvt, is) given.
inline double limit_junction_at(double v, double m, double nvt, double vcrit) {
  if (std::isnan(m)) return v;
  if (v > vcrit && std::fabs(v - m) > 2.0 * nvt) {
    if (m > 0.0) {
      const double arg = 1.0 + (v - m) / nvt;
      return arg > 0.0 ? m + nvt * std::log(arg) : vcrit;
    }
    return nvt * std::log(v / nvt);
  }
  return v;
}

inline double limit_junction(double v, double m, double nvt, double is) {
  return limit_junction_at(v, m, nvt, junction_vcrit(nvt, is));
}

// Op-amp input rule on the normalised input h = gain (Vp - Vm) / vmax with remembered m:
// a jump between the two saturated sides restarts at 0, other steps are bounded by
// 0.5 |m| + 4. The limit is dropped when both points sit in the same saturation (tanh values
// within 1e-7 and no slope left at the limited point). Sets *limited when the limit stands.
inline double limit_opamp(double h, double m, bool* limited) {
  if (std::isnan(m)) return h;
  double l;
  if (std::fabs(h) > 4.0 && h * m < 0.0 && std::fabs(m) > 4.0) {
    l = 0.0;
  } else {
    const double bound = 0.5 * std::fabs(m) + 4.0;
    l = std::fabs(h - m) > bound ? m + signum(h - m) * bound : h;
  }
  if (l != h) {
    const double tl = tanh_c(l);
    if (std::fabs(tl - tanh_c(h)) > 1e-7 || 1.0 - tl * tl > 1e-7) {
      *limited = true;
    } else {
      l = h;
    }
  }
  return l;
}

}  // namespace solver::detail
