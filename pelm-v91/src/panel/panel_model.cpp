/*
 * Works out where faders lie and how input becomes parameter gestures, without drawing. In a frame
 * sync_fader_drag comes first, then fader_frame for each slot, then fader_frame_end; one FaderDrag
 * carries the open gesture through them and into the next frame. Its phase is kActive when a drag
 * has acted in this frame, kOpen between frames and kIdle without a gesture. Whoever turns an open
 * phase to kIdle also ends the gesture, which keeps begin and end paired.
 */
#include "pelm-v91/src/panel/panel_model.h"

#include <algorithm>
#include <cmath>

namespace pelm {
namespace {

constexpr float kCapW = 1.15f;
constexpr float kCapH = 2.6f;
constexpr float kCapInset = 1.7f;      // travel ends inside the slot
constexpr float kGrabDistance = 1.3f;  // a drag starting this close to the cap grabs it
constexpr float kWheelStep = 0.02f;
constexpr float kWheelStepFine = 0.002f;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Larger of two values; a NaN loses to a number.
float larger(float a, float b) {
  // std::max alone would let the argument order decide what a NaN does. If both are NaN the result
  // is NaN, which fails the later >= 1 test.
  if (std::isnan(b)) return a;
  if (std::isnan(a)) return b;
  return std::max(a, b);
}

void change(ParamId p, float v, ParamGestures& g) {
  g.begin(p);
  g.set(p, v);
  g.end(p);
}

}  // namespace

FaderGeometry fader_geometry(const FaderSlot& slot, float value) {
  FaderGeometry g{};
  g.cx = slot.x + slot.w / 2;
  g.top = slot.y + kCapInset;
  g.bottom = slot.y + slot.h - kCapInset;
  g.travel = g.bottom - g.top;
  // y grows downwards, so a larger value lies higher. A slot with y = 11.3 and h = 36.4 has top
  // 13.0, bottom 46.0 and travel 33.0; value 0.5 puts the cap at 29.5.
  g.cy = g.bottom - g.travel * value;
  g.cap = Rect{g.cx - kCapW / 2, g.cy - kCapH / 2, g.cx + kCapW / 2, g.cy + kCapH / 2};
  // Covers the whole travel, not just the cap. At 5 units wide it stays clear of the neighbouring
  // band slots, which are about 7.46 apart.
  g.hit = Rect{g.cx - 2.5f, g.top - 2.6f, g.cx + 2.5f, g.bottom + 2.6f};
  return g;
}

int shown_board(bool panel_right, bool stereo) { return (panel_right && stereo) ? 1 : 0; }

void sync_fader_drag(FaderDrag& drag, const FaderTable& table, int board, const PanelParams& params,
                     ParamGestures& gestures) {
  if (drag.phase == FaderDrag::kIdle) return;
  // The index is checked before the table is read. The parameter differs once the shown board has
  // changed, and the gesture then ends on the parameter it began with.
  if (drag.slot < table.size() && params.fader_param(board, table[drag.slot].id) == drag.param) return;
  gestures.end(drag.param);
  drag.phase = FaderDrag::kIdle;
}

void close_fader_drag(FaderDrag& drag, ParamGestures& gestures) {
  if (drag.phase == FaderDrag::kIdle) return;
  gestures.end(drag.param);
  drag.phase = FaderDrag::kIdle;
}

FaderResult fader_frame(const FaderTable& table, size_t k, int board, const ControlInput& in, ViewY view,
                        const PanelParams& params, FaderDrag& drag, float& wheel_acc, ParamGestures& gestures) {
  const FaderSlot& slot = table[k];
  const ParamId p = params.fader_param(board, slot.id);
  const float v = params.normalized(p);
  const FaderGeometry geo = fader_geometry(slot, v);

  if (in.drag_started) {
    const uint8_t old = drag.phase;
    drag.phase = FaderDrag::kIdle;
    // A gesture still open from an earlier drag ends before the new one begins.
    if (old != FaderDrag::kIdle) gestures.end(drag.param);
    gestures.begin(p);
    float n = v;
    if (in.pointer_y.has_value() && view.s > 0.0f) {
      const float py = (*in.pointer_y - view.origin_y) / view.s;
      // A press near the cap keeps the value, so the cap does not jump. Farther away the pointer
      // sets it: with the cap at 29.5, a press at 20 gives (46 - 20) / 33 = 0.788.
      if (std::abs(py - geo.cy) > kGrabDistance) n = clamp01((geo.bottom - py) / geo.travel);
    }
    if (std::abs(n - v) > 1e-6f) gestures.set(p, n);
    drag.slot = k;
    drag.value = n;
    drag.phase = FaderDrag::kActive;
    drag.param = p;
  }
  if (in.dragged && drag.phase != FaderDrag::kIdle && drag.slot == k && drag.param == p) {
    const float f = in.shift ? 0.1f : 1.0f;
    // Adds up in drag.value rather than in the parameter read back. Upward movement is negative:
    // -33 points at scale 2 over a travel of 33 adds 0.5, or 0.05 with shift.
    drag.value = clamp01(drag.value - in.drag_dy / (geo.travel * view.s) * f);
    gestures.set(p, drag.value);
    drag.phase = FaderDrag::kActive;
  }
  if (in.drag_stopped) {
    const uint8_t old = drag.phase;
    const bool mine = drag.slot == k && drag.param == p;
    if (mine) drag.phase = FaderDrag::kIdle;
    // Only the slot that owns the drag may end it.
    if (old != FaderDrag::kIdle && mine) gestures.end(p);
  }
  // Wheel steps and resets make their own gesture; one still open on the same parameter (not
  // dragged since the last frame) is ended first, so gestures never nest.
  auto own_gesture = [&](float value) {
    if (drag.phase != FaderDrag::kIdle && drag.param == p) {
      gestures.end(p);
      drag.phase = FaderDrag::kIdle;
    }
    change(p, value, gestures);
  };
  if (in.hovered && !in.dragged && in.wheel_dy != 0.0f) {
    wheel_acc += in.wheel_dy;
    const float steps = std::trunc(wheel_acc / kWheelPointsPerStep);
    // Truncation keeps the remainder with its sign: two and a half steps' worth of wheel applies
    // two and leaves half a step for later.
    wheel_acc -= kWheelPointsPerStep * steps;
    if (steps != 0.0f) own_gesture(clamp01(v + steps * (in.shift ? kWheelStepFine : kWheelStep)));
  }
  if (in.clicked && (in.double_clicked || in.command)) own_gesture(params.default_normalized(p));

  // The box sits 3.5 units above the cap centre, but its own centre never goes above y = 1.8.
  FaderResult r{geo, in.hovered || in.dragged, std::max(geo.cy - 3.5f, 1.8f)};
  return r;
}

std::optional<Rect> other_board_marker(const FaderTable& table, size_t k, int other_board, const PanelParams& params) {
  const ParamId p = params.fader_param(other_board, table[k].id);
  const float v = params.normalized(p);
  if (std::abs(v - params.default_normalized(p)) < 1e-4f) return std::nullopt;
  return fader_geometry(table[k], v).cap;
}

void fader_frame_end(FaderDrag& drag, bool any_dragged, ParamGestures& gestures) {
  if (drag.phase == FaderDrag::kIdle) return;
  if (drag.phase == FaderDrag::kActive || any_dragged) {
    // Gives the gesture one more frame. If the next frame brings no drag, the phase is still kOpen
    // and the gesture ends below, even when no drag_stopped arrived.
    drag.phase = FaderDrag::kOpen;
    return;
  }
  gestures.end(drag.param);
  drag.phase = FaderDrag::kIdle;
}

void toggle_param(ParamId p, const PanelParams& params, ParamGestures& gestures) {
  change(p, params.normalized(p) >= 0.5f ? 0.0f : 1.0f, gestures);
}

bool clip_led_frame(std::span<std::atomic<float>, 2> clips, bool stereo, int board, float& led_hold, float dt,
                    bool power_on) {
  float seen = 0.0f;
  if (stereo) {
    // Reading and clearing in one atomic step loses no clip stored in between. In STEREO the
    // hidden board's flag stays set until that board is shown.
    seen = clips[static_cast<size_t>(board)].exchange(0.0f, std::memory_order_acq_rel);
  } else {
    const float l = clips[0].exchange(0.0f, std::memory_order_acq_rel);
    const float r = clips[1].exchange(0.0f, std::memory_order_acq_rel);
    seen = larger(l, r);
  }
  const bool clip = seen >= 1.0f;
  if (clip) {
    led_hold = kLedHoldSeconds;
  } else {
    led_hold = std::max(led_hold - dt, 0.0f);
  }
  // POWER off only hides the LED; the hold time above runs on regardless.
  return power_on && (clip || led_hold > 0.0f);
}

}  // namespace pelm
