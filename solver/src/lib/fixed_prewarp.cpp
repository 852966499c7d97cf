#include "solver/src/lib/fixed_prewarp.h"

#include <array>
#include <cmath>
#include <cstddef>

#include "base/src/fatal.h"
#include "solver/generated/names_stored.h"

namespace solver {

std::vector<std::pair<std::string, double>> FIXED_PREWARP_CAPS() {
  constexpr std::array<double, 10> kNominal = {5.1e-9, 1e-8, 6.2e-10, 1e-8, 1.6e-10,
                                               5.1e-9, 1e-8, 6.2e-10, 1e-8, 1.6e-10};
  const std::vector<std::string>& names = skryte::PREWARP_CAPS();
  if (names.size() != kNominal.size()) base::fatal("FIXED_PREWARP_CAPS: ten names expected");
  std::vector<std::pair<std::string, double>> rows;
  rows.reserve(kNominal.size());
  for (std::size_t i = 0; i < kNominal.size(); ++i) rows.emplace_back(names[i], kNominal[i]);
  return rows;
}

void prewarp_table(ModelOptions& options, double fs) {
  // Trapezoidal integration at fs puts an analogue frequency f at the warped 2/T·tan(w/2);
  // scaling the capacitors by w/tan(w), w = 2π·5500/fs, keeps 5.5 kHz in place. Near or above
  // Nyquist (w ≥ 1.5) and for rates that are not positive the values stay nominal.
  const double w = 34557.51918948772 / fs;
  const double factor = w > 0.0 && w < 1.5 ? w / std::tan(w) : 1.0;
  for (const auto& [name, nominal] : FIXED_PREWARP_CAPS())
    options.capacitances.insert_or_assign(name, nominal * factor);
}

}  // namespace solver
