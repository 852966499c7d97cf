// The plug-in instance. Until the board engines exist it passes audio through unchanged and
// reports no latency.
#pragma once

#include <memory>

#include "framework/src/plugin.h"
#include "plugins/pelm-v91/src/lib/clip_indicators.h"
#include "plugins/pelm-v91/src/lib/eq_params.h"

namespace plugin {

class EqPlugin final : public fw::Plugin {
 public:
  EqPlugin();

  std::shared_ptr<fw::ParamSet> params() override { return params_; }
  bool initialize(const fw::BufferConfig& config, fw::InitContext& ctx) override;
  void reset() override {}
  void process(fw::AudioBlock& block, fw::ProcessContext& ctx) override;
  std::unique_ptr<fw::Editor> editor() override;

  double sample_rate() const { return sample_rate_; }

 private:
  std::shared_ptr<EqParams> params_;
  std::shared_ptr<ClipIndicators> clips_;
  double sample_rate_ = 48000.0;
  bool offline_ = false;
};

}  // namespace plugin
