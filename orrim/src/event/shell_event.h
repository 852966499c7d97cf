// What the window shell hands the GUI toolkit's host-window adapter: mouse, keyboard and window
// events in logical points, and the adapter's answer.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "orrim/src/event/modifiers.h"
#include "orrim/src/keys/key_event.h"

namespace orrim {

// Logical points from the client area's top-left corner (pixels × scale_recip).
struct Position {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const Position&, const Position&) = default;
};

// Wheel travel in lines.
struct Delta {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const Delta&, const Delta&) = default;
};

enum class MouseButton : std::uint8_t { Left, Middle, Right, Back, Forward };

// Dragged file names exactly as the system gives them (UTF-16, unpaired surrogates kept).
struct DropFiles {
  std::vector<std::u16string> paths;
  friend bool operator==(const DropFiles&, const DropFiles&) = default;
};
using DropData = std::variant<std::monostate, DropFiles>;

struct WindowGeometry {
  double logical_width = 0.0;
  double logical_height = 0.0;
  std::uint32_t physical_width = 0;
  std::uint32_t physical_height = 0;
  double scale = 1.0;
  double scale_recip = 1.0;
  friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

namespace mouse {
struct Move {
  Position position;
  Modifiers modifiers;
};
struct Press {
  MouseButton button;
  Modifiers modifiers;
};
struct Release {
  MouseButton button;
  Modifiers modifiers;
};
struct Wheel {
  Delta delta;
  Modifiers modifiers;
};
struct Enter {};
struct Leave {};
struct DragEnter {
  Position position;
  Modifiers modifiers;
  DropData data;
};
struct DragOver {
  Position position;
  Modifiers modifiers;
  DropData data;
};
struct Drop {
  Position position;
  Modifiers modifiers;
  DropData data;
};
struct DragLeave {};
}  // namespace mouse

using MouseEvent = std::variant<mouse::Move, mouse::Press, mouse::Release, mouse::Wheel, mouse::Enter, mouse::Leave,
                                mouse::DragEnter, mouse::DragOver, mouse::Drop, mouse::DragLeave>;

namespace window {
struct Resized {
  WindowGeometry geometry;
};
struct Closing {};
}  // namespace window

using WindowEvent = std::variant<window::Resized, window::Closing>;

struct ShellEvent {
  std::variant<MouseEvent, KeyEvent, WindowEvent> kind;
};

enum class DropEffect : std::uint8_t { Copy, Move, Link, Scroll };

struct EventAnswer {
  enum class Kind : std::uint8_t { Handled, Ignored, AcceptDrop };
  Kind kind = Kind::Handled;
  DropEffect effect = DropEffect::Copy;  // meaningful for AcceptDrop only

  static EventAnswer handled() { return {Kind::Handled, DropEffect::Copy}; }
  static EventAnswer ignored() { return {Kind::Ignored, DropEffect::Copy}; }
  static EventAnswer accept_drop(DropEffect e) { return {Kind::AcceptDrop, e}; }
};

// The system cursors the adapter can show, numbered as the adapter's cursor table.
enum class CursorKind : std::uint8_t {
  Arrow = 0,
  Hand,
  Grabbing,
  Help,
  Hidden,
  Text,
  VerticalText,
  Busy,
  BusyPointer,
  Forbidden,
  ForbiddenPointer,
  ZoomIn,
  ZoomOut,
  Alias,
  Copy,
  Move,
  AllScroll,
  Cell,
  Crosshair,
  ResizeEast,
  ResizeNorth,
  ResizeNorthEast,
  ResizeNorthWest,
  ResizeSouth,
  ResizeSouthEast,
  ResizeSouthWest,
  ResizeWest,
  ResizeHorizontal,
  ResizeVertical,
  ResizeNwSe,
  ResizeNeSw,
  ResizeColumn,
  ResizeRow,
};

}  // namespace orrim
