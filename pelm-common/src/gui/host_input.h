// The window shell's events as the toolkit's input: pointer, buttons, wheel, keys (W3C key
// values to the toolkit's keys), typed text and the window size.
//
// The toolkit reads its input as a state once per frame, so two changes of the same button or
// key between two frames would leave only the last one. Events therefore wait in a queue, and
// each frame takes them in arrival order until one would overwrite or reorder a change already
// taken in this frame; the rest wait for the next frame:
//   - a pointer move after a button, wheel, key or text change;
//   - a button change after a change of the same button or a wheel turn;
//   - a wheel turn after a pointer move or a button change;
//   - a key change after a change of the same key or modifier, typed text or a button change;
//   - typed text after a key change of an earlier event, a button change, a move or a wheel turn;
//   - any event whose modifiers would undo a modifier change taken in this frame.
// So a press and release that arrive within one frame are seen as a click over two frames.
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "imgui/imgui.h"
#include "orrim/src/event/shell_event.h"

namespace common {

// The toolkit key a shell key event stands for, if it is one the toolkit knows. Letters the
// toolkit's text editing uses (A, C, V, X, Y, Z) come from the key's text, or from the
// physical key when the layout types no Latin letter there.
std::optional<ImGuiKey> toolkit_key(const orrim::KeyEvent& e);

// The text a key event types: the characters of a press, "" for releases, named keys,
// composition and shortcuts (Control or Alt held without AltGraph).
std::string typed_text(const orrim::KeyEvent& e);

// The toolkit's display size in points: the window's pixels over its scale, so that drawing
// covers the pixels exactly (a window asked for 1315 points at scale 1.25 has 1644 pixels,
// 1315.2 points).
ImVec2 display_size(const orrim::WindowGeometry& g);

// Toolkit button index: 0 left, 1 right, 2 middle, 3 back, 4 forward.
int toolkit_button(orrim::MouseButton b);

// The shell cursor for the toolkit's cursor (ImGuiMouseCursor_None hides it).
orrim::CursorKind shell_cursor(ImGuiMouseCursor c);

class HostInput {
 public:
  // Key map and backend flags of a context fed by this input.
  static void configure(ImGuiIO& io);

  // Keeps an input or window event for the next frames; other events are not input.
  void push(orrim::ShellEvent e);

  // Applies waiting events to `io` as described above.
  void apply(ImGuiIO& io);

  bool pending() const { return !queue_.empty(); }

 private:
  std::deque<orrim::ShellEvent> queue_;
};

}  // namespace common
