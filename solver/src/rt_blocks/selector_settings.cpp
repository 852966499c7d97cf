/*
 * Clamps one-based selector positions into their ranges and turns four of them into corner
 * frequencies by table. sanitise and the getters clamp independently, so a getter stays inside its
 * table even on settings that never went through sanitise.
 */
#include "solver/src/rt_blocks/selector_settings.h"

#include <algorithm>
#include <span>

namespace solver {
namespace {

std::uint8_t in_range(std::uint8_t position, std::uint8_t top) { return std::clamp<std::uint8_t>(position, 1, top); }

// Clamping before the subtraction keeps position 0 from wrapping to a huge index. On a five-entry
// table position 9 becomes 5 and reads entry 4, the last. The table must not be empty, since the
// clamp needs 1 <= size.
double lookup(std::span<const double> table, std::uint8_t position) {
  const std::size_t k = std::clamp<std::size_t>(position, 1, table.size());
  return table[k - 1];
}

constexpr double kLowHz[] = {63.0, 125.0, 250.0, 500.0, 1000.0};
constexpr double kMidHz[] = {700.0, 1000.0, 1400.0, 2000.0, 2800.0, 4000.0};
constexpr double kHighHz[] = {2800.0, 4000.0, 5600.0, 8000.0, 11000.0};
// Runs downwards, unlike the other tables: a higher position gives a lower corner.
constexpr double kCutHz[] = {44800.0, 12500.0, 8000.0, 6300.0, 4000.0};

}  // namespace

SelectorSettings SelectorSettings::sanitise(SelectorSettings s) {
  s.sel_low = in_range(s.sel_low, 5);
  s.sel_mid = in_range(s.sel_mid, 6);
  s.sel_high = in_range(s.sel_high, 5);
  s.sel_d = in_range(s.sel_d, 11);
  s.sel_e = in_range(s.sel_e, 11);
  s.sel_f = in_range(s.sel_f, 11);
  s.sel_cut = in_range(s.sel_cut, 5);
  return s;
}

double SelectorSettings::low_hz() const { return lookup(kLowHz, sel_low); }
double SelectorSettings::mid_hz() const { return lookup(kMidHz, sel_mid); }
double SelectorSettings::high_hz() const { return lookup(kHighHz, sel_high); }
double SelectorSettings::cut_hz() const { return lookup(kCutHz, sel_cut); }

}  // namespace solver
