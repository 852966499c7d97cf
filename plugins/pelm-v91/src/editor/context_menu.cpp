/*
 * Turns the current EQ parameters into titled rows of items, places them in the window, draws them
 * and carries out the one clicked. draw_context_menu runs the stages in order: build_context_menu
 * makes the model, menu_layout turns it into rectangles, and the drawing loop walks both with the
 * same section and item indices. A click is only remembered in that loop; apply_menu_action runs
 * once the window has ended. The model is rebuilt from the parameters for each frame drawn, while
 * EditorState carries the open flag and position across frames.
 */
#include "plugins/pelm-v91/src/editor/context_menu.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "imgui/imgui_internal.h"
#include "plugins/pelm-v91/src/editor/editor_frame.h"

namespace plugin {
namespace {

using namespace menu_colour;

// min(a, b), taking the other when one is not a number.
float min_number(float a, float b) {
  // std::min compares with <, which is false for a NaN, so it would hand back a NaN first
  // argument.
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

float radius(float k, float s) { return std::clamp(std::round(k * s), 0.0f, 255.0f); }

// Index of xsat as the menu shows it: its variant when in 1..4, else 0.
std::uint8_t xsat_index(const EqParams& p) {
  // The range check comes before the narrowing cast, so a value such as 257 cannot wrap round to
  // 1.
  const std::int32_t v = p.xsat->value_i32();
  return v >= 1 && v <= 4 ? static_cast<std::uint8_t>(v) : 0;
}

// `normalized` is the position in 0..1, not the variant index; callers do the division, so index 1
// of 0..2 arrives as 0.5.
void gesture(fw::ParamSetter& setter, const fw::Param& p, double normalized) {
  setter.begin_gesture(p);
  setter.set_normalized(p, normalized);
  setter.end_gesture(p);
}

MenuItem item(std::string label, bool selected, MenuAction action, bool enabled = true) {
  return MenuItem{std::move(label), selected, action, enabled};
}

}  // namespace

// Each action carries its target value rather than a toggle, so apply_menu_action can compare it
// with the parameter and skip a change that is none.
ContextMenu build_context_menu(const EqParams& params, bool panel_right, std::uint32_t window_width) {
  // The widths are unsigned, so the smaller is taken from the larger to avoid wrapping. 1050 to
  // 1054 marks 80, 1313 to 1317 marks 100, and any other width marks neither.
  const auto near_width = [&](std::uint32_t w) {
    return (window_width > w ? window_width - w : w - window_width) <= 2;
  };
  const std::int32_t os = params.os->value_i32();
  const bool xfmr = params.xfmr->value_bool();
  const std::uint8_t sat = xsat_index(params);
  const bool stereo = params.mode->variant_id() == "stereo";
  ContextMenu m;
  m.sections.push_back({"SCALE",
                        {item("80", near_width(1052), {MenuAction::Scale{0.8f}}),
                         item("100", near_width(1315), {MenuAction::Scale{1.0f}})}});
  m.sections.push_back(
      {"OVERSAMPLING",
       {item("OFF", os == 0, {MenuAction::Oversampling{0}}), item("2x", os == 1, {MenuAction::Oversampling{1}}),
        item("4x", os == 2, {MenuAction::Oversampling{2}})}});
  m.sections.push_back(
      {"TRAFO", {item("OFF", !xfmr, {MenuAction::Trafo{false}}), item("ON", xfmr, {MenuAction::Trafo{true}})}});
  MenuSection sat_section{"SATURATION dB", {}};
  const char* const sat_labels[] = {"-12", "0", "+6", "+12", "+18"};
  // k is both the place in the row and the index in the action, and must agree with xsat_index:
  // sat = 2 marks +6.
  for (std::uint8_t k = 0; k < 5; ++k)
    sat_section.items.push_back(item(sat_labels[k], sat == k, {MenuAction::Saturation{k}}));
  m.sections.push_back(std::move(sat_section));
  m.sections.push_back(
      {"MODE", {item("LINK", !stereo, {MenuAction::Mode{false}}), item("STEREO", stereo, {MenuAction::Mode{true}})}});
  // In link mode both items are disabled and neither is marked, whatever panel_right holds.
  m.sections.push_back({"PANEL",
                        {item("LEFT", stereo && !panel_right, {MenuAction::Panel{false}}, stereo),
                         item("RIGHT", stereo && panel_right, {MenuAction::Panel{true}}, stereo)}});
  m.sections.push_back({"DROVEN", {item("ABOUT", false, {MenuAction::About{}})}});
  return m;
}

namespace {
float menu_scale(float w, float h) { return min_number(w / kPanelWidth, (h - kTopBarHeight) / kPanelHeight); }
}  // namespace

// The floor takes over below a scale of about 3.24: scale 3 gives 10.2 and so 11, scale 4 gives
// 13.6. editor_font_sizes asks for its menu font through this function too, so the size drawn and
// the size requested stay equal.
float menu_font_points(float w, float h) { return std::max(3.4f * menu_scale(w, h), 11.0f); }

// Measures first, then places: the clamp needs the full size, and the item rectangles need the
// clamped position.
MenuLayout menu_layout(const ContextMenu& menu, ImVec2 screen_min, ImVec2 screen_max, ImVec2 menu_pos,
                       const TextWidth& width) {
  MenuLayout l;
  const float w = screen_max.x - screen_min.x;
  const float h = screen_max.y - screen_min.y;
  l.s = menu_scale(w, h);
  l.font = menu_font_points(w, h);
  l.row = 1.25f * l.font;
  float widest_title = 0.0f;
  for (const MenuSection& sec : menu.sections) widest_title = std::max(widest_title, width(sec.title, l.font));
  l.title_width = 4.0f * l.s + widest_title;
  std::vector<std::vector<float>> slots;
  for (const MenuSection& sec : menu.sections) {
    float sum = 0.0f;
    slots.emplace_back();
    for (const MenuItem& it : sec.items) {
      // The label is centred in its slot, which leaves 3 s on either side. The widths are kept for
      // the second pass, so the rectangles add up to the sum behind items_width.
      slots.back().push_back(width(it.label, l.font) + 6.0f * l.s);
      sum += slots.back().back();
    }
    l.items_width = std::max(l.items_width, sum);
  }
  // Seven sections at s = 4 have a font of 13.6 and rows of 17, so the height is 7 * 17 + 16 =
  // 135.
  l.size = ImVec2(l.title_width + l.items_width + 4.0f * l.s,
                  static_cast<float>(menu.sections.size()) * l.row + 4.0f * l.s);
  // The screen_min limit is applied last, so a menu larger than the window keeps its top left
  // corner in view. In a window from 0 to 1000, a menu 200 wide opened at 900 starts at 798.
  l.pos = ImVec2(std::max(std::min(menu_pos.x, screen_max.x - l.size.x - 2.0f), screen_min.x + 2.0f),
                 std::max(std::min(menu_pos.y, screen_max.y - l.size.y - 2.0f), screen_min.y + 2.0f));
  for (std::size_t k = 0; k < menu.sections.size(); ++k) {
    const float top = l.pos.y + 2.0f * l.s + static_cast<float>(k) * l.row;
    l.row_top.push_back(top);
    float x = l.pos.x + 2.0f * l.s + l.title_width;
    l.items.emplace_back();
    for (const float slot : slots[k]) {
      l.items.back().push_back(ItemRect{ImVec2(x, top), ImVec2(x + slot, top + l.row)});
      x += slot;
    }
  }
  return l;
}

// Scale, oversampling and about close the menu; the other picks leave it open. The answer is the
// same when the value already matched and no gesture was sent.
bool apply_menu_action(const MenuAction& action, EqParams& params, fw::ParamSetter& setter, EditorState& state,
                       EditorShell& shell) {
  return std::visit(
      [&](const auto& a) -> bool {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, MenuAction::Scale>) {
          const auto [w, h] = window_size_for_scale(a.factor);
          shell.request_size(w, h);
          return false;
        } else if constexpr (std::is_same_v<A, MenuAction::Oversampling>) {
          if (params.os->value_i32() != static_cast<std::int32_t>(a.index))
            gesture(setter, *params.os, static_cast<double>(a.index) / 2.0);
          return false;
        } else if constexpr (std::is_same_v<A, MenuAction::Trafo>) {
          if (params.xfmr->value_bool() != a.on) gesture(setter, *params.xfmr, a.on ? 1.0 : 0.0);
          return true;
        } else if constexpr (std::is_same_v<A, MenuAction::Saturation>) {
          if (xsat_index(params) != a.index) gesture(setter, *params.xsat, static_cast<double>(a.index) / 4.0);
          return true;
        } else if constexpr (std::is_same_v<A, MenuAction::Mode>) {
          const bool stereo = params.mode->variant_id() == "stereo";
          if (stereo != a.stereo) {
            // The copy runs only on the way into stereo, and before the mode itself changes.
            if (a.stereo) copy_left_to_right(setter, params);
            gesture(setter, *params.mode, a.stereo ? 1.0 : 0.0);
          }
          return true;
        } else if constexpr (std::is_same_v<A, MenuAction::Panel>) {
          // Takes the lock exclusively, so the caller must not hold it; read_panel_right has
          // released its shared lock by the time the menu is drawn.
          std::unique_lock<std::shared_mutex> g(params.panel_right->lock);
          params.panel_right->value = a.right;
          return true;
        } else {
          // A type newly added to MenuAction::kind would also land here until it gets a branch of
          // its own.
          state.about_request = true;
          return false;
        }
      },
      action.kind);
}

bool menu_closes_on_click(bool primary_clicked, bool secondary_clicked, std::optional<ImVec2> pointer, ImVec2 menu_min,
                          ImVec2 menu_max, bool any_item_hovered) {
  // A secondary click may have opened or moved the menu in this very frame, so a primary click
  // arriving with it must not close it.
  if (!primary_clicked || secondary_clicked || any_item_hovered) return false;
  if (!pointer) return true;
  const ImVec2 p = *pointer;
  const bool inside = p.x >= menu_min.x && p.x <= menu_max.x && p.y >= menu_min.y && p.y <= menu_max.y;
  return !inside;
}

void draw_context_menu(common::GuiContext& gui, EditorState& state, EqParams& params, bool panel_right,
                       fw::ParamSetter& setter, EditorShell& shell) {
  const ContextMenu menu = build_context_menu(params, panel_right, params.editor_state->size().first);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImVec2 min = vp->Pos;
  const ImVec2 max(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y);
  // The proportional face rasterised nearest a size.
  const auto face = [&](float size) {
    ImFont* f = gui.fonts().at("", size);
    return f != nullptr ? f : ImGui::GetIO().FontDefault != nullptr ? ImGui::GetIO().FontDefault : ImGui::GetFont();
  };
  const auto width = [&](std::string_view t, float size) {
    return face(size)->CalcTextSizeA(size, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x;
  };
  const MenuLayout l = menu_layout(menu, min, max, state.menu_pos.value_or(ImVec2(0, 0)), width);
  ImFont* font = face(l.font);

  ImGui::SetNextWindowPos(l.pos);
  ImGui::SetNextWindowSize(l.size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                 ImGuiWindowFlags_NoFocusOnAppearing;
  std::optional<MenuAction> picked;
  bool any_hovered = false;
  if (ImGui::Begin("##droven-context-menu", nullptr, flags)) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 end(l.pos.x + l.size.x, l.pos.y + l.size.y);
    // The whole rectangle takes clicks, so none reaches the panel below.
    ImGui::SetCursorScreenPos(l.pos);
    ImGui::InvisibleButton("##menu-back", l.size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    // Lets the item buttons, created later on top of this one, take the hover and clicks that the
    // backdrop would otherwise keep.
    ImGui::SetItemAllowOverlap();
    dl->AddRectFilled(l.pos, end, kBackground, radius(2.0f, l.s));
    dl->AddRect(ImVec2(l.pos.x + 0.5f, l.pos.y + 0.5f), ImVec2(end.x - 0.5f, end.y - 0.5f), kLine, radius(2.0f, l.s), 0,
                1.0f);
    for (std::size_t k = 0; k < menu.sections.size(); ++k) {
      const MenuSection& sec = menu.sections[k];
      const float y = l.row_top[k];
      if (k >= 1) dl->AddLine(ImVec2(l.pos.x + 2 * l.s, y), ImVec2(l.pos.x + l.size.x - 2 * l.s, y), kLine, 0.5f);
      const ImVec2 title_size = font->CalcTextSizeA(l.font, FLT_MAX, 0.0f, sec.title.c_str());
      dl->AddText(font, l.font, ImVec2(l.pos.x + 2 * l.s, y + l.row / 2 - title_size.y / 2), kTitle, sec.title.c_str());
      for (std::size_t i = 0; i < sec.items.size(); ++i) {
        const MenuItem& it = sec.items[i];
        const ItemRect& r = l.items[k][i];
        ImGui::SetCursorScreenPos(r.min);
        // Ids stay distinct while a section has at most 16 items; the last SATURATION item gets 3
        // * 16 + 4 = 52.
        ImGui::PushID(static_cast<int>(k * 16 + i));
        const bool clicked = ImGui::InvisibleButton("##item", ImVec2(r.max.x - r.min.x, r.max.y - r.min.y));
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        any_hovered = any_hovered || hovered;
        if (it.selected) dl->AddRectFilled(r.min, r.max, kHighlight, radius(1.5f, l.s));
        // The order matters: a disabled item does not light up under the pointer, and a selected
        // one keeps its colour there.
        const ImU32 colour = !it.enabled ? kItemDisabled : it.selected ? kItemSelected : hovered ? kItemHover : kItem;
        const ImVec2 ts = font->CalcTextSizeA(l.font, FLT_MAX, 0.0f, it.label.c_str());
        dl->AddText(font, l.font, ImVec2((r.min.x + r.max.x - ts.x) / 2, (r.min.y + r.max.y - ts.y) / 2), colour,
                    it.label.c_str());
        if (clicked && it.enabled) picked = it.action;
      }
    }
  }
  // ImGui wants End for every Begin, even one that returned false, so this stays outside the if.
  ImGui::End();
  ImGui::PopStyleVar(2);

  // Applied after drawing, so this frame still shows the old values and the next build picks up
  // the new ones.
  if (picked && !apply_menu_action(*picked, params, setter, state, shell)) state.menu_open = 0;
  const ImGuiIO& io = ImGui::GetIO();
  const std::optional<ImVec2> pointer = ImGui::IsMousePosValid(&io.MousePos) ? std::optional<ImVec2>(io.MousePos)
                                                                             : std::nullopt;
  if (menu_closes_on_click(io.MouseClicked[ImGuiMouseButton_Left], io.MouseClicked[ImGuiMouseButton_Right], pointer,
                           l.pos, ImVec2(l.pos.x + l.size.x, l.pos.y + l.size.y), any_hovered))
    state.menu_open = 0;
}

}  // namespace plugin
