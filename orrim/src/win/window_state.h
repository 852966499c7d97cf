// The state behind one shell window (internal to the window shell).
#pragma once

#include <windows.h>

#include <deque>
#include <memory>
#include <optional>

#include "orrim/src/event/convert.h"
#include "orrim/src/event/guard.h"
#include "orrim/src/event/shell_handler.h"
#include "orrim/src/gl/win.h"
#include "orrim/src/keys/key_translator.h"

namespace orrim {

class OleDropTarget;

struct LogicalSize {
  double width = 0.0;
  double height = 0.0;
};

// Owned by the window's user-data slot (a heap std::shared_ptr); the drop target holds a weak
// reference.
struct ShellWindowState final : ShellWindow {
  ShellWindowState(HWND window, std::optional<double> host_factor, WindowGeometry g, WglContext context,
                   KeyTranslator translator, HHOOK hook, DWORD window_style, ATOM atom);
  ShellWindowState(const ShellWindowState&) = delete;
  ShellWindowState& operator=(const ShellWindowState&) = delete;
  // Releases the handler and the drop target first and the OpenGL context last, so the handler
  // can still free its GL resources.
  ~ShellWindowState();

  void set_cursor(CursorKind kind) override;
  void close_window() override;
  void resize_window(double logical_width, double logical_height) override;
  void focus_window() override;
  bool has_focus() const override;
  GlContext& gl_context() override;

  bool host_scale;
  double host_scale_factor;
  std::optional<WglContext> gl;
  HWND hwnd;
  Guarded<WindowGeometry> geometry;
  Guarded<KeyTranslator> keyboard;
  ButtonCount pressed_buttons;
  Guarded<bool> cursor_outside{true};
  Guarded<std::unique_ptr<ShellHandler>> handler;
  Guarded<OleDropTarget*> drop_target{nullptr};  // one COM reference
  HHOOK keyboard_hook;
  Guarded<std::deque<LogicalSize>> deferred;
  DWORD style;
  ATOM class_atom;
  CursorKind cursor = CursorKind::Arrow;
  bool ole_initialized = false;
  bool resizing = false;  // the deferred resizes are being applied
};

// The state attached to a window, or null.
std::shared_ptr<ShellWindowState> state_of(HWND hwnd);

// Calls the handler's handle_event under its guard. An event before the handler is stored is a
// violated invariant.
EventAnswer send_event(ShellWindowState& state, const ShellEvent& event);

}  // namespace orrim
