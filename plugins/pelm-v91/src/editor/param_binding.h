// The parameter block as the editor's controls see it: the panel's PanelParams, the preset
// browser's PresetParams, and the framework's parameter setter as gestures. A ParamId is the
// parameter's position in the parameter map.
#pragma once

#include <cstddef>
#include <vector>

#include "framework/src/gesture.h"
#include "pelm-common/src/gui/preset_browser.h"
#include "pelm-v91/src/panel/panel_params.h"
#include "plugins/pelm-v91/src/lib/eq_params.h"

namespace plugin {

class EqParamBinding final : public pelm::PanelParams, public common::PresetParams {
 public:
  // `setter` supplies the current state; both must outlive the binding.
  EqParamBinding(EqParams& params, fw::ParamSetter& setter);

  const fw::Param& at(common::ParamId p) const;
  common::ParamId id_of(const fw::Param& p) const;

  // ParamValues
  float normalized(common::ParamId p) const override;
  float default_normalized(common::ParamId p) const override;
  std::string value_text(common::ParamId p) const override;
  // PanelParams
  common::ParamId fader_param(int board, std::string_view slot_id) const override;
  common::ParamId eq_on_param(int board) const override;
  common::ParamId power_param() const override;
  bool stereo() const override;
  // PresetParams
  std::size_t param_count() const override { return map_.size(); }
  std::string_view param_id(std::size_t i) const override { return map_.at(i).id; }
  common::ParamId param(std::size_t i) const override { return {static_cast<std::uint32_t>(i)}; }
  float normalized(std::size_t i) const override;
  float plain_to_normalized(std::size_t i, double plain) const override;
  common::ParamMap current_state() const override;

 private:
  EqParams& params_;
  fw::ParamSetter& setter_;
  std::vector<fw::ParamEntry> map_;
};

// Gestures on ParamIds of a binding, handed to the framework's setter.
class SetterGestures final : public common::ParamGestures {
 public:
  SetterGestures(const EqParamBinding& binding, fw::ParamSetter& setter) : binding_(binding), setter_(setter) {}
  void begin(common::ParamId p) override { setter_.begin_gesture(binding_.at(p)); }
  void set(common::ParamId p, float normalized) override {
    setter_.set_normalized(binding_.at(p), static_cast<double>(normalized));
  }
  void end(common::ParamId p) override { setter_.end_gesture(binding_.at(p)); }

 private:
  const EqParamBinding& binding_;
  fw::ParamSetter& setter_;
};

}  // namespace plugin
