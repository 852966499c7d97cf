// One board's panel in an editor frame: the photograph, the other board's markers (STEREO), 30
// fader caps, the EQ and POWER buttons, the mode label, the clip LED and the logo; pointer and
// wheel input on it become parameter gestures. Runs inside the toolkit's current window.
#pragma once

#include <array>
#include <atomic>
#include <span>
#include <string_view>
#include <vector>

#include "imgui/imgui.h"
#include "pelm-common/src/gui/fonts.h"
#include "pelm-common/src/gui/panel_view.h"
#include "pelm-v91/src/panel/panel_model.h"
#include "pelm-v91/src/panel/panel_params.h"
#include "pelm-v91/src/panel/panel_skin.h"

namespace pelm {

using common::PanelView;

inline constexpr std::string_view kVersionLabel = "v1.6.1";

// Text sizes, panel units: the value box and the EQ label, the version text, the mode label.
inline constexpr float kLabelTextSize = 2.2f;
inline constexpr float kVersionTextSize = 2.4f;
inline constexpr float kModeTextSize = 2.9f;
inline constexpr std::string_view kModeFamily = "teko-semi";

// The sizes the panel draws text at on a panel of scale s, for the font set.
std::vector<common::FontSize> panel_font_sizes(float s);

// Colours, unmultiplied as the toolkit blends them (source alpha).
namespace panel_colour {
inline constexpr ImU32 kCapRed = IM_COL32(232, 42, 36, 255);
inline constexpr ImU32 kCapGrey = IM_COL32(230, 229, 224, 255);
inline constexpr ImU32 kCapDimAlpha = 153;  // POWER off: the cap colour at 60 %
inline constexpr ImU32 kMarker = IM_COL32(238, 51, 51, 210);
inline constexpr ImU32 kCapShadow = IM_COL32(0, 0, 0, 200);
inline constexpr ImU32 kCapLine = IM_COL32(0, 0, 0, 150);
inline constexpr ImU32 kValueBox = IM_COL32(0, 0, 0, 220);
inline constexpr ImU32 kValueText = IM_COL32(240, 240, 240, 255);
inline constexpr ImU32 kEqHover = IM_COL32(255, 255, 255, 140);
inline constexpr ImU32 kEqLabel = IM_COL32(225, 225, 225, 255);
inline constexpr ImU32 kPowerHover = IM_COL32(255, 255, 255, 120);
inline constexpr ImU32 kModeStereo = IM_COL32(235, 235, 235, 255);
inline constexpr ImU32 kModeLink = IM_COL32(160, 160, 160, 255);
inline constexpr ImU32 kVersion = IM_COL32(200, 200, 200, 255);
}  // namespace panel_colour

// Returns true when the logo was clicked in this frame. `dt` is the frame's time step in
// seconds (0..0.1). The photograph is chosen with the display's pixels per point taken from the
// toolkit's framebuffer scale.
bool draw_board_panel(const std::array<PanelSkin, 2>& skins, const PanelView& view, ImGuiID panel_id,
                      const PanelParams& params, bool panel_right, std::span<std::atomic<float>, 2> clips,
                      FaderDrag& drag, float& led_hold, float dt, ParamGestures& gestures);

}  // namespace pelm
