// The meeting point of the window shell and the GUI toolkit's host-window adapter.
//
// The shell owns one ShellHandler per window and calls it only on the window's GUI thread:
// handle_frame once per frame-timer tick, handle_event for every input and window event. The
// handler is never entered from inside itself. Through the ShellWindow it is given, the handler
// changes the cursor, asks for a close or a resize (both run after the handler returns) and
// reaches the window's OpenGL context.
#pragma once

#include <string_view>

#include "orrim/src/event/shell_event.h"

namespace orrim {

// An OpenGL context bound to one window. The adapter makes it current around its drawing and
// leaves it not current afterwards.
class GlContext {
 public:
  virtual ~GlContext() = default;
  virtual void make_current() = 0;
  virtual void make_not_current() = 0;
  virtual void swap_buffers() = 0;
  // The address of a GL function, or null when neither the driver nor the GL library has it.
  virtual void* get_proc_address(std::string_view name) = 0;
};

class ShellWindow {
 public:
  // Stores the kind and shows it at once.
  virtual void set_cursor(CursorKind kind) = 0;
  // Asks for the window to close after the current message.
  virtual void close_window() = 0;
  // Queues a resize to a logical size; it runs after the current message, in request order.
  virtual void resize_window(double logical_width, double logical_height) = 0;
  virtual void focus_window() = 0;
  virtual bool has_focus() const = 0;
  virtual GlContext& gl_context() = 0;

 protected:
  ~ShellWindow() = default;
};

class ShellHandler {
 public:
  virtual ~ShellHandler() = default;
  virtual void handle_frame(ShellWindow& window) = 0;
  virtual EventAnswer handle_event(ShellWindow& window, const ShellEvent& event) = 0;
};

}  // namespace orrim
