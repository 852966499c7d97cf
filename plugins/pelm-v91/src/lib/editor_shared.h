// What the plug-in instance shares with its editor: the parameter block, the persisted window
// size inside it, and the clip flags the audio thread sets.
#pragma once

#include <memory>

#include "framework/src/window_state.h"
#include "pelm-v91/src/lib/clip_indicators.h"
#include "plugins/pelm-v91/src/lib/eq_params.h"

namespace plugin {

// The handles the editor captured when the instance made it.
struct EditorShared {
  std::shared_ptr<EqParams> params;
  std::shared_ptr<fw::WindowState> window;
  std::shared_ptr<pelm::ClipIndicators> clips;
};

}  // namespace plugin
