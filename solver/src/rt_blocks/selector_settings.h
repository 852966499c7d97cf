// Selector positions of a board model with switched corner frequencies: ten bytes, three flag
// bytes carried unchanged, then seven positions counted from 1.
#pragma once

#include <array>
#include <cstdint>

namespace solver {

struct SelectorSettings {
  std::array<std::uint8_t, 3> flags{};
  std::uint8_t sel_low = 1;   // 1..5
  std::uint8_t sel_mid = 1;   // 1..6
  std::uint8_t sel_high = 1;  // 1..5
  std::uint8_t sel_d = 1;     // 1..11
  std::uint8_t sel_e = 1;     // 1..11
  std::uint8_t sel_f = 1;     // 1..11
  std::uint8_t sel_cut = 1;   // 1..5

  // Each position 0 becomes 1 and one above its range the range's top; flags copied.
  static SelectorSettings sanitise(SelectorSettings s);

  // Corner frequencies in Hz; position 0 reads the first value, one past the table the last.
  double low_hz() const;   // 63, 125, 250, 500, 1000
  double mid_hz() const;   // 700, 1000, 1400, 2000, 2800, 4000
  double high_hz() const;  // 2800, 4000, 5600, 8000, 11000
  double cut_hz() const;   // 44800, 12500, 8000, 6300, 4000
};

}  // namespace solver
