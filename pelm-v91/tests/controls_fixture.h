// Plain control values for the engine tests and benchmarks: LEVEL without smoothing.
#pragma once

#include <array>
#include <cstdint>

#include "pelm-v91/src/lib/engine_controls.h"

namespace pelm {

// Answers the engine's control queries straight from public fields, so a test sets a value and the
// next query returns it. Per-board queries index two-element arrays unchecked: board must be 0 or
// 1.
struct TestControls : EngineControls {
  std::array<BandSettings, 2> bands{};
  std::array<float, 2> levels{0.5514f, 0.5514f};
  bool power_on = true;
  bool stereo_mode = false;
  bool xfmr_on = false;
  std::uint32_t xsat_index = 2;
  std::uint64_t level_steps = 0;  // smoother advances seen

  BandSettings band_settings(std::size_t board) const override { return bands[board]; }
  float level(std::size_t board) const override { return levels[board]; }
  // Counts the step but returns the same level as the other two getters, so a changed level
  // arrives at once.
  float level_next(std::size_t board) override {
    ++level_steps;
    return levels[board];
  }
  float level_current(std::size_t board) const override { return levels[board]; }
  bool power() const override { return power_on; }
  bool stereo() const override { return stereo_mode; }
  bool xfmr() const override { return xfmr_on; }
  std::uint32_t xsat() const override { return xsat_index; }
};

}  // namespace pelm
