// Auto-mute at the end of every audio block. Once the host's input has been exactly silent
// for more than two seconds and the output is quiet (every |sample| < 1e-5), the output fades
// to zero over a tenth of a second and then stays at zero. Any silent-input block whose
// output is entirely below 1e-10 is zeroed at once. A not-a-number sample counts as loud;
// a block with non-silent input resets the gate and is left untouched.
#pragma once

#include <cstdint>
#include <span>

namespace common {

inline constexpr float kGateQuiet = 1e-5f;
inline constexpr float kGateFloor = 1e-10f;

struct SilenceGate {
  std::uint64_t silent_samples = 0;  // silent host samples since the last non-silent block
  std::uint64_t fade_pos = 0;        // samples already faded in the current fade

  // channels: the block's output buffers, changed in place; input_silent: every input
  // sample of the block was exactly 0.0; rate: the host rate.
  void process(std::span<const std::span<float>> channels, bool input_silent, double rate);
};

}  // namespace common
