// The diode law of the auxiliary block: i = Is (e^u - 1), u = v / (n Vt), with the exponential
// continued by its tangent above u = 40 so that current and conductance stay finite.
#pragma once

#include "solver/src/mna/detail/device_math.h"

namespace solver::aux_diode {

inline constexpr double kIs = 4.1e-9;      // A
inline constexpr double kNvt = 0.0498905;  // V, n = 1.93 at Vt = 0.02585 V

struct Law {
  double i = 0.0;  // A
  double g = 0.0;  // S
};

inline Law law(double v) {
  double de = 0.0;
  const double e = detail::expc(v / kNvt, &de);
  return {kIs * (e - 1.0), kIs * de / kNvt};
}

}  // namespace solver::aux_diode
