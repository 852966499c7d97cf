// The editor's state between frames. It lives as long as the plug-in instance, so the menu, the
// about box and the preset browser keep their state across openings of the window; fonts and
// textures are installed again for each new GUI context.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "imgui/imgui.h"
#include "pelm-common/src/gui/gui_context.h"
#include "pelm-common/src/gui/preset_browser.h"
#include "pelm-v91/src/panel/panel_model.h"
#include "pelm-v91/src/panel/panel_skin.h"

namespace plugin {

struct EditorState {
  common::PresetBrowser browser;
  std::optional<std::array<pelm::PanelSkin, 2>> skins;
  pelm::FaderDrag drag;
  float led_hold = 0.0f;
  // The context the fonts and textures were installed on (weak: a new context never compares
  // equal to a gone one, even at the same address).
  std::weak_ptr<common::GuiContext> gui_context;
  std::uint32_t menu_open = 0;
  std::optional<ImVec2> menu_pos;
  bool about_open = false;
  bool about_request = false;
  bool wants_keyboard_last = false;
};

EditorState make_editor_state();

}  // namespace plugin
