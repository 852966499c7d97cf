// The toolkit's widget style for the editor: a neutral dark grey made of the context menu's own
// colours, in place of the toolkit's stock blue. Only the widgets that keep the toolkit's style
// (the preset bar, its popups and tooltips, the about box's button) show it; every colour the
// editor sets explicitly stays.
#pragma once

#include "imgui/imgui.h"

namespace plugin {

void apply_editor_style(ImGuiStyle& style);

}  // namespace plugin
