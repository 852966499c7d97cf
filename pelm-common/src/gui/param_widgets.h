// The interactive widgets of the kit: a sprite knob, an image fader and a toggle switch, each
// changing its parameter through the framework's gestures (begin, set normalized value, end).
// They run inside the toolkit's current window; ids are the caller's and must be stable from
// frame to frame. The drag value and the stepped knob's wheel remainder live in the window's
// per-id storage.
#pragma once

#include <cstdint>
#include <optional>

#include "imgui/imgui.h"
#include "pelm-common/src/gui/panel_view.h"
#include "pelm-common/src/gui/param_gestures.h"
#include "pelm-common/src/gui/textures.h"

namespace common {

enum class ParamKind : uint8_t { Float, Int, Bool };

// A parameter as a widget drives it. An integer parameter may have a step count (its number of
// steps over its range); a float one, or an integer one without steps, is continuous.
struct KitParam {
  ParamKind kind = ParamKind::Float;
  ParamId id{};
  std::optional<uint32_t> steps;

  // The step count when stepped (a count of 0 counts as continuous).
  std::optional<uint32_t> stepped() const;
};

// Knob drag: 0.005 per point when continuous, 1 / (14 n) per point when stepped.
inline constexpr float kKnobDragPerPoint = 0.005f;
inline constexpr float kKnobPointsPerStep = 14.0f;
// Wheel: 0.02 per 40 points when continuous; one step per whole 40 points when stepped.
inline constexpr float kWheelValueStep = 0.02f;
// Shift makes drags and continuous wheel steps ten times finer.
inline constexpr float kFineFactor = 0.1f;

// A sprite knob over a size x size square centred on (cx, cy), its value box `label_offset`
// units below the centre while hovered or dragged. True when it was dragged or changed its
// parameter in this frame.
bool knob_widget(const PanelView& view, ImGuiID id, const KitParam& param, const ParamValues& values,
                 const TextureHandle& sheet, float cx, float cy, float size, float label_offset,
                 ParamGestures& gestures);

// A cap picture of cap_w x cap_h units travelling on x from `bottom` (value 0) to `top`
// (value 1). True when it was dragged or changed its parameter in this frame.
bool image_fader(const PanelView& view, ImGuiID id, const KitParam& param, const ParamValues& values,
                 const TextureHandle& cap, float x, float top, float bottom, float cap_w, float cap_h,
                 ParamGestures& gestures);

// A photographed toggle button of width x height units centred on (cx, cy), pressed while its
// boolean parameter is on. True when it was clicked in this frame.
bool switch_widget(const PanelView& view, ImGuiID id, ParamId param, const ParamValues& values, float cx, float cy,
                   float width, float height, ParamGestures& gestures);

// Begin, set 0 when the parameter is on (>= 0.5) and 1 when off, end.
void toggle_bool_param(ParamGestures& gestures, const ParamValues& values, ParamId param);

}  // namespace common
