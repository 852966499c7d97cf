#include "pelm-common/src/gui/panel_view.h"

#include <cfloat>

#include "imgui/imgui_internal.h"

namespace common {
namespace {

// Per-control flags kept in the window's state storage between frames.
constexpr int kDragging = 1;
constexpr int kDoublePress = 2;

}  // namespace

ControlInput sense_control(const PanelView& view, ImGuiID id, Vec2 a, Vec2 b) {
  const ImRect bb(view.at(a), view.at(b));
  ControlInput in;
  // Ids made here rather than by the toolkit's id stack: keep an active one alive ourselves.
  ImGui::KeepAliveID(id);
  if (!ImGui::ItemAdd(bb, id)) return in;
  bool hovered = false;
  bool held = false;
  const bool released_on = ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_NoNavFocus);
  ImGuiIO& io = ImGui::GetIO();
  ImGuiStorage* store = ImGui::GetStateStorage();
  const ImGuiID key = id + 1;  // the flags live beside the control's own id
  int flags = store->GetInt(key, 0);
  const bool was_dragging = (flags & kDragging) != 0;

  if (ImGui::IsItemActivated()) {
    flags = io.MouseDoubleClicked[0] ? kDoublePress : 0;
  }
  in.hovered = hovered;
  in.command = io.KeyCtrl;
  in.shift = io.KeyShift;
  in.wheel_dy = io.MouseWheel * kWheelPointsPerStep;  // one notch counts as one line of 40 points
  // The toolkit recognises a drag only once the pointer has moved past its threshold: the drag
  // starts where the button went down, and its first step is the whole movement since then.
  const float press_y = io.MouseClickedPos[ImGuiMouseButton_Left].y;
  if (held && !was_dragging && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
    flags |= kDragging;
    in.drag_started = true;
    in.pointer_y = press_y;
  }
  if (held && (flags & kDragging) != 0) {
    in.dragged = true;
    in.drag_dy = in.drag_started ? io.MousePos.y - press_y : io.MouseDelta.y;
  }
  if (!held && was_dragging) {
    in.drag_stopped = true;
    flags &= ~kDragging;
  }
  if (released_on && !was_dragging) {
    in.clicked = true;
    in.double_clicked = (flags & kDoublePress) != 0;
  }
  if (!held) flags &= ~kDoublePress;
  store->SetInt(key, flags);
  return in;
}

void draw_text_in(const PanelView& view, std::string_view family, float x, float y, const char* text, float size,
                  ImU32 colour) {
  const float pts = size * view.s;
  ImFont* font = nullptr;
  if (view.fonts != nullptr) {
    font = view.fonts->at(family, pts);
    if (font == nullptr) font = view.fonts->at("", pts);
  }
  if (font == nullptr) font = ImGui::GetIO().FontDefault;
  if (font == nullptr) font = ImGui::GetFont();
  const ImVec2 box = font->CalcTextSizeA(pts, FLT_MAX, 0.0f, text);
  const ImVec2 c = view.at(x, y);
  view.painter->AddText(font, pts, ImVec2(c.x - box.x / 2, c.y - box.y / 2), colour, text);
}

void draw_text_at(const PanelView& view, float x, float y, const char* text, float size, ImU32 colour) {
  draw_text_in(view, "", x, y, text, size, colour);
}

}  // namespace common
