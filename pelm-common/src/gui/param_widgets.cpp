/*
 * Draws the kit's knob, fader and switch and turns pointer input into parameter gestures. Each
 * widget reads the normalized value, senses its rectangle through sense_control and reports
 * changes as begin, set, end. A drag spreads that sequence over many frames, while wheel turns,
 * resets and toggles finish it within one. Drag values and wheel remainders live in the toolkit
 * window's state storage under ids derived from the control's id, so ids must be unique within a
 * window.
 */
#include "pelm-common/src/gui/param_widgets.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "imgui/imgui_internal.h"
#include "pelm-common/src/gui/widget_painting.h"

namespace common {
namespace {

constexpr ImU32 kValueBox = IM_COL32(0, 0, 0, 215);
constexpr ImU32 kValueText = IM_COL32(240, 240, 240, 255);

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// A complete gesture in one call, for changes that do not last beyond the current frame.
void change(ParamGestures& g, ParamId p, float v) {
  g.begin(p);
  g.set(p, v);
  g.end(p);
}

// The control's id seeds the hash, so "drag" and "wheel" get separate storage slots for each
// control.
ImGuiID sub_id(ImGuiID id, const char* what) { return ImHashStr(what, 0, id); }

void value_box(const PanelView& view, float cx, float cy, float w, float h, float text_size, const std::string& text) {
  view.painter->AddRectFilled(view.at(cx - w / 2, cy - h / 2), view.at(cx + w / 2, cy + h / 2), kValueBox,
                              corner_radius(view, 0.6f));
  draw_text_at(view, cx, cy, text.c_str(), text_size, kValueText);
}

// Drag start, drag and drag stop on a value kept in storage under `drag_id`; `per_point` is
// the value change per point of downward movement. True when the parameter was set.
bool drag_value(const ControlInput& in, ImGuiID drag_id, ParamId p, float v, float per_point, ParamGestures& g) {
  ImGuiStorage* store = ImGui::GetStateStorage();
  bool set = false;
  // sense_control reports the start and the first movement in the same frame, so begin has to come
  // before the set below.
  if (in.drag_started) {
    g.begin(p);
    store->SetFloat(drag_id, v);
  }
  if (in.dragged) {
    const float f = in.shift ? kFineFactor : 1.0f;
    // Continues from the stored value rather than the parameter's, so small movements add up even
    // if the parameter rounds what it is given. The clamped result is stored: pushing 0.95 up by
    // 0.2 stops at 1, and moving back by 0.1 gives 0.9 at once.
    const float nv = clamp01(store->GetFloat(drag_id, v) - f * per_point * drag_delta_y(in));
    store->SetFloat(drag_id, nv);
    g.set(p, nv);
    set = true;
  }
  if (in.drag_stopped) g.end(p);
  return set;
}

bool reset_on_double_click(const ControlInput& in, ParamId p, const ParamValues& values, ParamGestures& g) {
  if (!(in.clicked && in.double_clicked)) return false;
  change(g, p, values.default_normalized(p));
  return true;
}

}  // namespace

// A returned count is at least 1, so knob_widget can divide by it unchecked.
std::optional<uint32_t> KitParam::stepped() const {
  if (kind != ParamKind::Int || !steps || *steps == 0) return std::nullopt;
  return steps;
}

bool knob_widget(const PanelView& view, ImGuiID id, const KitParam& param, const ParamValues& values,
                 const TextureHandle& sheet, float cx, float cy, float size, float label_offset,
                 ParamGestures& gestures) {
  const ParamId p = param.id;
  const float v = values.normalized(p);
  // Painted with the value read before this frame's input, so a change shows on the next frame.
  draw_knob_frame(view, sheet, cx, cy, size, v);
  // The sensitive square spans 0.6 of the size: a knob of size 10 reacts within 3 units of its
  // centre on each axis.
  const float h = 0.3f * size;
  const ControlInput in = sense_control(view, id, {cx - h, cy - h}, {cx + h, cy + h});
  const std::optional<uint32_t> n = param.stepped();
  const float per_point = n ? 1.0f / (kKnobPointsPerStep * static_cast<float>(*n)) : kKnobDragPerPoint;

  bool changed = drag_value(in, sub_id(id, "drag"), p, v, per_point, gestures);
  changed |= reset_on_double_click(in, p, values, gestures);
  if (in.hovered && !in.dragged && in.wheel_dy != 0.0f) {
    float delta = 0.0f;
    if (n) {
      ImGuiStorage* store = ImGui::GetStateStorage();
      const ImGuiID acc_id = sub_id(id, "wheel");
      // Stepped parameters move by whole steps only, so partial wheel turns are saved up. With 4
      // steps, two turns of 0.6 step first give nothing, then one step (0.25), leaving 0.2 for
      // later. Truncating toward zero treats both directions alike.
      float acc = store->GetFloat(acc_id, 0.0f) + in.wheel_dy;
      const float steps = std::trunc(acc / kWheelPointsPerStep);
      acc -= kWheelPointsPerStep * steps;
      store->SetFloat(acc_id, acc);
      delta = steps / static_cast<float>(*n);
    } else {
      delta = in.wheel_dy / kWheelPointsPerStep * kWheelValueStep * (in.shift ? kFineFactor : 1.0f);
    }
    const float nv = clamp01(v + delta);
    // Avoids an empty gesture when no whole step has built up or the value already sits at its
    // limit.
    if (std::abs(nv - v) > 1e-6f) {
      change(gestures, p, nv);
      changed = true;
    }
  }
  if (in.hovered || in.dragged) value_box(view, cx, cy + label_offset, 11.0f, 3.2f, 2.2f, values.value_text(p));
  return changed || in.dragged;
}

bool image_fader(const PanelView& view, ImGuiID id, const KitParam& param, const ParamValues& values,
                 const TextureHandle& cap, float x, float top, float bottom, float cap_w, float cap_h,
                 ParamGestures& gestures) {
  const ParamId p = param.id;
  const float v = values.normalized(p);
  const float travel = bottom - top;
  // Value 0 lies at the bottom: with top 10, bottom 60 and value 0.25 the cap's centre is at 47.5.
  const float cy = bottom - travel * v;
  if (cap != nullptr) {
    view.painter->AddImage(cap->id, view.at(x - cap_w / 2, cy - cap_h / 2), view.at(x + cap_w / 2, cy + cap_h / 2));
  }
  const ControlInput in = sense_control(view, id, {x - cap_w / 2, top - cap_h / 2},
                                        {x + cap_w / 2, bottom + cap_h / 2});
  // One over the travel in screen points, so the cap keeps pace with the pointer: 50 units at
  // scale 2 make 100 points, or 0.01 per point. Without travel or scale the factor is 0 rather
  // than a division by zero.
  const float per_point = travel > 0.0f && view.s > 0.0f ? 1.0f / (travel * view.s) : 0.0f;

  bool changed = drag_value(in, sub_id(id, "drag"), p, v, per_point, gestures);
  changed |= reset_on_double_click(in, p, values, gestures);
  if (in.hovered && !in.dragged && in.wheel_dy != 0.0f) {
    const float f = in.shift ? kFineFactor : 1.0f;
    change(gestures, p, clamp01(v + in.wheel_dy / kWheelPointsPerStep * kWheelValueStep * f));
    changed = true;
  }
  if (in.hovered || in.dragged) {
    // The box sits above the cap; the lower limit of 1.8 keeps its top edge, 1.5 higher, inside
    // the panel.
    const float yb = std::max(cy - cap_h / 2 - 2.2f, 1.8f);
    value_box(view, x, yb, 10.0f, 3.0f, 2.0f, values.value_text(p));
  }
  return changed || in.dragged;
}

bool switch_widget(const PanelView& view, ImGuiID id, ParamId param, const ParamValues& values, float cx, float cy,
                   float width, float height, ParamGestures& gestures) {
  // The sensitive area reaches half a unit beyond the switch on each side.
  const float hw = (width + 1.0f) / 2, hh = (height + 1.0f) / 2;
  const ControlInput in = sense_control(view, id, {cx - hw, cy - hh}, {cx + hw, cy + hh});
  button_overlay(view, cx, cy, width, height, values.normalized(param) >= 0.5f, in.hovered);
  if (in.clicked) toggle_bool_param(gestures, values, param);
  return in.clicked;
}

void toggle_bool_param(ParamGestures& gestures, const ParamValues& values, ParamId param) {
  // Uses the same 0.5 threshold as the switch's overlay, so a toggle always leaves the state
  // shown; exactly 0.5 counts as on and goes to 0.
  change(gestures, param, values.normalized(param) >= 0.5f ? 0.0f : 1.0f);
}

}  // namespace common
