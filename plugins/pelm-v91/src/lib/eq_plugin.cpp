#include "plugins/pelm-v91/src/lib/eq_plugin.h"

#include <cmath>

#include "plugins/pelm-v91/src/editor/window_editor.h"

namespace plugin {

EqPlugin::EqPlugin() : params_(std::make_shared<EqParams>()), clips_(std::make_shared<ClipIndicators>()) {}

std::unique_ptr<fw::Editor> EqPlugin::editor() { return make_editor(EditorShared{params_, params_->editor_state, clips_}); }

bool EqPlugin::initialize(const fw::BufferConfig& config, fw::InitContext& ctx) {
  if (!(config.sample_rate > 0.0f) || !std::isfinite(config.sample_rate)) return false;
  sample_rate_ = static_cast<double>(config.sample_rate);
  offline_ = config.mode == fw::ProcessMode::Offline;
  ctx.set_latency(0);
  return true;
}

void EqPlugin::process(fw::AudioBlock&, fw::ProcessContext& ctx) { ctx.set_latency(0); }

}  // namespace plugin
