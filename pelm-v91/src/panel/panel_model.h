// The panel's controls without drawing: fader geometry and gestures, wheel steps, resets, the
// EQ and POWER toggles and the clip LED. The drawing code feeds each control what the toolkit
// reported for it in the frame and paints from the results.
//
// An open fader gesture remembers the parameter it was begun on. When the shown board changes
// under it (MODE or the panel side switched mid-drag), or the editor closes, that gesture is
// ended on the same parameter, so every begin has exactly one end.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

#include "pelm-common/src/gui/control_input.h"
#include "pelm-v91/src/panel/fader_table.h"
#include "pelm-v91/src/panel/panel_params.h"

namespace pelm {

using common::ControlInput;
using common::kWheelPointsPerStep;

// The one fader gesture the panel may hold open, kept from frame to frame.
struct FaderDrag {
  static constexpr uint8_t kOpen = 0;    // open, not dragged since the end of the previous frame
  static constexpr uint8_t kActive = 1;  // started or dragged in this frame
  static constexpr uint8_t kIdle = 2;    // no gesture open

  size_t slot = 0;     // row of the shown board's table
  float value = 0.0f;  // normalized value set by the last drag step
  uint8_t phase = kIdle;
  ParamId param{};  // the parameter the open gesture was begun on
};

struct Rect {
  float x0, y0, x1, y1;
};

// Where a fader's cap stands, panel units.
struct FaderGeometry {
  float cx;      // centre x of the slot
  float top;     // cap centre at value 1
  float bottom;  // cap centre at value 0
  float travel;  // bottom - top
  float cy;      // cap centre at the value
  Rect cap;      // 1.15 x 2.6 centred on (cx, cy)
  Rect hit;      // (cx - 2.5, top - 2.6) .. (cx + 2.5, bottom + 2.6)
};
FaderGeometry fader_geometry(const FaderSlot& slot, float value);

// The board shown: the right one when panel_right is set and MODE is STEREO.
int shown_board(bool panel_right, bool stereo);

// Ends an open gesture whose parameter is no longer the one of its row on the shown board.
void sync_fader_drag(FaderDrag& drag, const FaderTable& table, int board, const PanelParams& params,
                     ParamGestures& gestures);

// Ends an open gesture (the editor closes).
void close_fader_drag(FaderDrag& drag, ParamGestures& gestures);

// The panel's origin y (points) and scale s (points per unit), for pointer conversions.
struct ViewY {
  float origin_y;
  float s;
};

struct FaderResult {
  FaderGeometry geometry;  // at the value read in this frame
  bool show_value_box;     // hovered or dragged
  float value_box_y;       // max(cy - 3.5, 1.8)
};

// One fader of row k in table order: drag start, drag, drag stop, wheel and reset.
// `wheel_acc` is the slot's wheel accumulator (shared by both boards).
FaderResult fader_frame(const FaderTable& table, size_t k, int board, const ControlInput& in, ViewY view,
                        const PanelParams& params, FaderDrag& drag, float& wheel_acc, ParamGestures& gestures);

// STEREO only: the marker of the other board's value in row k, when that value is off its
// default by 1e-4 or more (a cap-sized rectangle where its cap would stand).
std::optional<Rect> other_board_marker(const FaderTable& table, size_t k, int other_board, const PanelParams& params);

// After the last fader: keeps a dragged gesture open, ends one not dragged in this frame.
void fader_frame_end(FaderDrag& drag, bool any_dragged, ParamGestures& gestures);

// Begin, set 0 when on (>= 0.5) and 1 when off, end.
void toggle_param(ParamId p, const PanelParams& params, ParamGestures& gestures);

// Reads and clears the clip flags (the shown board's in STEREO, both in LINK, taking the
// larger), runs the hold and answers whether the LED is lit in this frame.
bool clip_led_frame(std::span<std::atomic<float>, 2> clips, bool stereo, int board, float& led_hold, float dt,
                    bool power_on);

inline constexpr float kLedHoldSeconds = 0.15f;

}  // namespace pelm
