// The editor's right-click menu: seven rows (SCALE, OVERSAMPLING, TRAFO, SATURATION dB, MODE,
// PANEL, DROVEN), rebuilt from the current parameters in every frame and drawn by hand. The
// model (sections, geometry, actions, close rule) is separate from the drawing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "imgui/imgui.h"
#include "plugins/pelm-v91/src/editor/editor_shell.h"
#include "plugins/pelm-v91/src/editor/editor_state.h"
#include "plugins/pelm-v91/src/lib/eq_params.h"

namespace plugin {

struct MenuAction {
  struct Scale {
    float factor;
  };
  struct Oversampling {
    std::uint32_t index;
  };
  struct Trafo {
    bool on;
  };
  struct Saturation {
    std::uint8_t index;
  };
  struct Mode {
    bool stereo;
  };
  struct Panel {
    bool right;
  };
  struct About {};
  std::variant<Scale, Oversampling, Trafo, Saturation, Mode, Panel, About> kind;
};

struct MenuItem {
  std::string label;
  bool selected = false;
  MenuAction action;
  bool enabled = true;
};

struct MenuSection {
  std::string title;
  std::vector<MenuItem> items;
};

struct ContextMenu {
  std::vector<MenuSection> sections;
};

// The menu for the current values; `window_width` is the persisted window width.
ContextMenu build_context_menu(const EqParams& params, bool panel_right, std::uint32_t window_width);

// The menu's colours (straight alpha); the editor's widget style is made of them too.
namespace menu_colour {
inline constexpr ImU32 kBackground = IM_COL32(27, 27, 28, 255);
inline constexpr ImU32 kLine = IM_COL32(92, 92, 94, 255);
inline constexpr ImU32 kTitle = IM_COL32(140, 140, 137, 255);
inline constexpr ImU32 kItem = IM_COL32(196, 195, 191, 255);
inline constexpr ImU32 kItemHover = IM_COL32(255, 255, 255, 255);
inline constexpr ImU32 kItemSelected = IM_COL32(242, 241, 238, 255);
inline constexpr ImU32 kItemDisabled = IM_COL32(92, 92, 94, 255);
inline constexpr ImU32 kHighlight = IM_COL32(242, 241, 238, 40);
}  // namespace menu_colour

struct ItemRect {
  ImVec2 min;
  ImVec2 max;
};

struct MenuLayout {
  float s = 0.0f;     // the panel's scale for this window
  float font = 0.0f;  // F
  float row = 0.0f;   // R
  float title_width = 0.0f;
  float items_width = 0.0f;
  ImVec2 pos;
  ImVec2 size;
  std::vector<float> row_top;                // per section
  std::vector<std::vector<ItemRect>> items;  // per section, per item
};

// Width of a one-line text at a font size, points.
using TextWidth = std::function<float(std::string_view text, float size)>;

MenuLayout menu_layout(const ContextMenu& menu, ImVec2 screen_min, ImVec2 screen_max, ImVec2 menu_pos,
                       const TextWidth& width);

// The menu's font size F for a window of w x h points: max(3.4 s, 11) with s the panel's scale.
float menu_font_points(float w, float h);

// Carries out a picked action; answers whether the menu stays open.
bool apply_menu_action(const MenuAction& action, EqParams& params, fw::ParamSetter& setter, EditorState& state,
                       EditorShell& shell);

// A primary click outside the menu (edges inside) with no secondary click and no item hovered.
bool menu_closes_on_click(bool primary_clicked, bool secondary_clicked, std::optional<ImVec2> pointer, ImVec2 menu_min,
                          ImVec2 menu_max, bool any_item_hovered);

// Builds, draws and handles the menu for one frame (while `menu_open` is 1).
void draw_context_menu(common::GuiContext& gui, EditorState& state, EqParams& params, bool panel_right,
                       fw::ParamSetter& setter, EditorShell& shell);

}  // namespace plugin
