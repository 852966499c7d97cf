/*
 * Builds the default option record from the stored names and picks the tolerance factor of a
 * single component.
 */
#include "solver/src/lib/model_options.h"

#include <algorithm>

#include "solver/generated/stored_items.h"

namespace solver {

ModelOptions ModelOptions::base() {
  namespace s = skryte;
  ModelOptions o;
  o.shorted_caps = s::BASE_SHORTED_CAPS();
  o.input1 = s::BASE_INPUT1();
  o.input2 = s::BASE_INPUT2();
  o.supplies = {{s::BASE_RAIL_POS(), 20.0}, {s::BASE_RAIL_NEG(), -20.0}};
  for (const std::string& pot : s::BASE_POTS()) o.pots.insert_or_assign(pot, 0.5);
  o.switches.insert_or_assign(s::BASE_SWITCH_1(), std::uint8_t{1});
  o.switches.insert_or_assign(s::BASE_SWITCH_2(), std::uint8_t{1});
  o.switches.insert_or_assign(s::BASE_SWITCH_3(), std::uint8_t{0});
  return o;
}

double tolerance_factor(const ModelOptions& options, std::string_view ref) {
  if (!options.tolerances_on) return 1.0;
  const auto& exempt = options.tolerance_exempt;
  // Tested before the table is chosen, so an exempt part gets exactly 1.0 whatever the table or
  // seed.
  if (std::find(exempt.begin(), exempt.end(), ref) != exempt.end()) return 1.0;
  // Three arguments select the table overload, so this does not recurse. A table that is set but
  // empty still replaces the default.
  return tolerance_factor(options.tolerance_table ? *options.tolerance_table : TOLERANCES_M3(), options.seed, ref);
}

}  // namespace solver
