// The editor's per-frame routine: keyboard capture, fonts and textures for a new GUI context,
// the preset bar in a 30-point top bar, the panel photograph fitted into the rest of the
// window, then the context menu and the about box.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "framework/src/gesture.h"
#include "framework/src/window_state.h"
#include "imgui/imgui.h"
#include "pelm-common/src/gui/fonts.h"
#include "pelm-common/src/gui/gui_context.h"
#include "pelm-v91/src/lib/clip_indicators.h"
#include "pelm-v91/src/panel/fader_table.h"
#include "plugins/pelm-v91/src/editor/editor_shell.h"
#include "plugins/pelm-v91/src/editor/editor_state.h"
#include "plugins/pelm-v91/src/lib/editor_shared.h"
#include "plugins/pelm-v91/src/lib/eq_params.h"

namespace plugin {

using pelm::kPanelHeight;
using pelm::kPanelWidth;
inline constexpr float kTopBarHeight = 30.0f;

inline constexpr ImU32 kTopBarFill = IM_COL32(38, 40, 44, 255);
inline constexpr ImU32 kAccent = IM_COL32(255, 176, 64, 255);
inline constexpr ImU32 kCentralFill = IM_COL32(20, 21, 21, 255);

// The families and sizes the editor draws text at in a window of the given size (points): the
// panel's texts at its scale, the menu's font, and the about box's while it is open.
std::vector<common::FontSize> editor_font_sizes(ImVec2 window, bool about_open);

// Before each frame, outside the toolkit's frame: installs the editor's fonts when the context
// has none yet, or when the window's size, the display's density or an opened about box asks
// for sizes the set lacks, so nothing is ever drawn in fonts of another size.
void prepare_editor_frame(common::GuiContext& gui, const EditorState& state);

// One frame, inside the toolkit's frame of `gui`. `now` is the monotonic time of the frame.
void editor_update(const std::shared_ptr<common::GuiContext>& gui, fw::ParamSetter& setter, EditorState& state,
                   const EditorShared& shared, EditorShell& shell, common::PresetClock::time_point now);

// Where the panel goes in a rectangle of size (w, h): scale s (points per panel unit) and the
// offset of its origin from the rectangle's corner, centred with bars on the short sides.
struct PanelFit {
  float s;
  ImVec2 offset;
};
PanelFit fit_panel(float w, float h);

// The frame's time step: the toolkit's delta clamped to 0..0.1 s.
float frame_step(float delta_seconds);

// Window size (points) for a scale factor: width round(f × 1315), height
// ceil(width × 58.025 / 348 − 0.01) + 30, saturated to u32.
std::pair<std::uint32_t, std::uint32_t> window_size_for_scale(float factor);

}  // namespace plugin
