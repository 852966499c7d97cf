// What the toolkit reported for one control of a photographed panel in one frame.
#pragma once

#include <optional>

namespace common {

// One wheel line counts as this many points.
inline constexpr float kWheelPointsPerStep = 40.0f;

struct ControlInput {
  bool hovered = false;
  bool drag_started = false;
  bool dragged = false;  // being dragged in this frame (also in the frame the drag starts)
  bool drag_stopped = false;
  bool clicked = false;         // primary click or keyboard activation
  bool double_clicked = false;  // primary double click reported in this frame
  bool command = false;         // Ctrl on Windows
  bool shift = false;
  std::optional<float> pointer_y;  // screen y of the press that became the drag, points
  // Pointer's vertical movement in this frame, points, down positive; in the frame the drag
  // starts, the movement since the press.
  float drag_dy = 0.0f;
  float wheel_dy = 0.0f;  // raw vertical wheel movement, points
};

// The pointer's vertical movement of this frame while the control is dragged, 0 otherwise.
inline float drag_delta_y(const ControlInput& in) { return in.dragged ? in.drag_dy : 0.0f; }

}  // namespace common
