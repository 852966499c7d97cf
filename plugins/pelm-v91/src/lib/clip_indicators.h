// The plug-in shares the engines' clip flags with its editor.
#pragma once

#include "pelm-v91/src/lib/clip_indicators.h"

namespace plugin {

using ClipIndicators = pelm::ClipIndicators;

}  // namespace plugin
