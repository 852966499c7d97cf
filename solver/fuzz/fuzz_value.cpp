// libFuzzer target: any bytes through the three value readers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "solver/src/value/value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto r = solver::parse_resistance(text);
  const auto c = solver::parse_capacitance(text);
  const auto l = solver::parse_inductance(text);
  // An accepted resistance must be finite and strictly positive. Capacitance and inductance are
  // held to finiteness alone, so a zero there does not trap.
  if (r && !(std::isfinite(*r) && *r > 0.0)) __builtin_trap();
  if ((c && !std::isfinite(*c)) || (l && !std::isfinite(*l))) __builtin_trap();
  return 0;
}
