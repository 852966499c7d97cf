/*
 * Hands out stored names, the pot names joined with fixed positions, after checking each list's
 * length, because the indexing that follows has no bounds check.
 */
#include "solver/src/m0/settings.h"

#include <array>
#include <cstddef>

#include "base/src/fatal.h"
#include "solver/generated/names_stored.h"

namespace solver {

std::vector<std::pair<std::string, double>> default_pot_settings() {
  constexpr std::array<double, 5> kPositions = {0.455, 0.98, 0.55, 0.46, 0.44397};
  const std::vector<std::string>& names = skryte::M0_SETTINGS();
  if (names.size() != kPositions.size()) base::fatal("m0: five setting names expected");
  std::vector<std::pair<std::string, double>> out;
  // Pairing is by index alone, so reordering the stored names would move a position to another pot
  // without an error.
  for (std::size_t i = 0; i < kPositions.size(); ++i) out.emplace_back(names[i], kPositions[i]);
  return out;
}

std::pair<std::string, std::string> probe_name_pair() {
  const std::vector<std::string>& names = skryte::M0_PROBES();
  if (names.size() != 2) base::fatal("m0: two probe names expected");
  return {names[0], names[1]};
}

}  // namespace solver
