// Stored settings of the curve module's board: five default potentiometer positions (the pots
// of the low-gain option record) and a pair of probe node names.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace solver {

// (name, position), in the order 0.455, 0.98, 0.55, 0.46, 0.44397.
std::vector<std::pair<std::string, double>> default_pot_settings();

// The two probe names.
std::pair<std::string, std::string> probe_name_pair();

}  // namespace solver
