// The engines' view of the parameter block: current plain values, LEVEL through the
// parameter's smoother (advanced only by the audio thread).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pelm-v91/src/lib/engine_controls.h"
#include "plugins/pelm-v91/src/lib/eq_params.h"

namespace plugin {

// The oversampling factor {1, 2, 4} of the `os` value clamped to 0..2.
std::uint8_t oversampling_factor(const EqParams& params);

class ParamControls final : public pelm::EngineControls {
 public:
  explicit ParamControls(EqParams& params) : p_(params) {}

  pelm::BandSettings band_settings(std::size_t board) const override { return snapshot_band_values(of(board)); }
  float level(std::size_t board) const override { return of(board).level->value(); }
  float level_next(std::size_t board) override { return of(board).level->smoothed_next(); }
  float level_current(std::size_t board) const override { return of(board).level->smoothed_current(); }
  bool power() const override { return p_.power->value_bool(); }
  bool stereo() const override { return p_.mode->value_i32() == 1; }
  bool xfmr() const override { return p_.xfmr->value_bool(); }
  std::uint32_t xsat() const override {
    const std::int32_t v = p_.xsat->value_i32();
    return v < 0 ? 0u : static_cast<std::uint32_t>(v);
  }

 private:
  const BoardParams& of(std::size_t board) const { return board == 0 ? p_.left : p_.right; }
  EqParams& p_;
};

}  // namespace plugin
