/*
 * Looks the factor up by choice index; the clamp keeps the index inside the table.
 */
#include "plugins/pelm-v91/src/lib/param_controls.h"

#include <algorithm>

namespace plugin {

std::uint8_t oversampling_factor(const EqParams& params) {
  constexpr std::uint8_t kFactors[3] = {1, 2, 4};
  return kFactors[std::clamp(params.os->value_i32(), 0, 2)];
}

}  // namespace plugin
