// What the board engines read of the plug-in's parameter block. The plug-in implements it over
// its parameters (current plain values; LEVEL through the parameter's smoother); boards are
// 0 (left) and 1 (right).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pelm-v91/src/lib/band_settings.h"

namespace pelm {

class EngineControls {
 public:
  virtual ~EngineControls() = default;
  // The board's 29 band gains (dB) and EQ switch.
  virtual BandSettings band_settings(std::size_t board) const = 0;
  // LEVEL, 0..1: the current plain value; the smoother advanced one step; its value now.
  virtual float level(std::size_t board) const = 0;
  virtual float level_next(std::size_t board) = 0;
  virtual float level_current(std::size_t board) const = 0;
  virtual bool power() const = 0;
  virtual bool stereo() const = 0;  // MODE: Stereo (true) or Link
  virtual bool xfmr() const = 0;
  virtual std::uint32_t xsat() const = 0;  // choice index 0..4
};

}  // namespace pelm
