// Where the panel lies on screen and how the toolkit reports a control's input.
#pragma once

#include <string_view>

#include "imgui/imgui.h"
#include "pelm-common/src/gui/control_input.h"
#include "pelm-common/src/gui/gui_context.h"
#include "pelm-common/src/gui/panel_point.h"

namespace common {

// Panel units to screen points: a panel point (x, y) lies at origin + s (x, y). The painter
// and the input state are those of the toolkit's current window.
struct PanelView {
  ImDrawList* painter = nullptr;
  ImVec2 origin{0, 0};
  float s = 1.0f;
  const FontFamilies* fonts = nullptr;

  ImVec2 at(float x, float y) const { return ImVec2(origin.x + s * x, origin.y + s * y); }
  ImVec2 at(Vec2 p) const { return at(p.x, p.y); }
};

// Senses clicks and drags on the panel rectangle a..b (units) under `id`. A press becomes a drag
// once the pointer moves past the toolkit's drag threshold; a release that did not drag is a
// click; a click whose press was a double click is reported as double-clicked.
ControlInput sense_control(const PanelView& view, ImGuiID id, Vec2 a, Vec2 b);

// Lays `text` out on one line in `family` ("" for the proportional one, which also stands in for
// a family the view's fonts lack) at size x s points and paints it with the centre of its
// bounding box on the panel point (x, y), in the face rasterised nearest that size.
void draw_text_in(const PanelView& view, std::string_view family, float x, float y, const char* text, float size,
                  ImU32 colour);

// The same in the proportional family.
void draw_text_at(const PanelView& view, float x, float y, const char* text, float size, ImU32 colour);

}  // namespace common
