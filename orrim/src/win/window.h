// The editor's Win32 child window: its own window class ("Orrim-" and a GUID text), an OpenGL
// context, keyboard capture, an OLE drop target and a 15 ms frame timer. The toolkit adapter's
// ShellHandler gets mouse, keyboard and window events in logical points and one frame call per
// tick. Everything runs on the GUI thread that spawned the window.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/src/result.h"
#include "orrim/src/event/shell_handler.h"

namespace orrim {

struct ShellWindowState;

inline constexpr UINT_PTR kFrameTimerId = 4242;
inline constexpr UINT kFrameTimerMs = 15;

// The host's parent window as the host names it.
struct ParentWindow {
  enum class Api : std::uint8_t { Win32, Cocoa, X11, Other };
  Api api = Api::Win32;
  void* handle = nullptr;
};

// Builds the toolkit adapter's handler for a new window; called once during the spawn with the
// window (whose OpenGL context it may use) and its first geometry.
using HandlerFactory =
    std::function<std::unique_ptr<ShellHandler>(ShellWindow& window, const WindowGeometry& geometry)>;

// What the spawn gives back to the plug-in framework. Releasing it (or destroying it) marks the
// editor closed and closes the window: at once on the window's own thread, so nothing of the
// window outlives the call; by a posted WM_SHELL_CLOSE from any other thread.
class EditorHandle {
 public:
  EditorHandle() = default;
  EditorHandle(HWND window, std::weak_ptr<ShellWindowState> state, std::shared_ptr<std::atomic<bool>> editor_open);
  EditorHandle(EditorHandle&& o) noexcept;
  EditorHandle& operator=(EditorHandle&& o) noexcept;
  EditorHandle(const EditorHandle&) = delete;
  EditorHandle& operator=(const EditorHandle&) = delete;
  ~EditorHandle();

  HWND window() const { return window_; }
  void release();

 private:
  HWND window_ = nullptr;
  std::weak_ptr<ShellWindowState> state_;
  std::shared_ptr<std::atomic<bool>> editor_open_;
};

// Opens the editor window inside `parent` at `logical_width` × `logical_height` points.
// `host_scale`, when the host fixed one, is kept and DPI changes are ignored; otherwise the
// window follows the system DPI. `title` is the adapter's fixed window title. Errors:
// "unsupported parent handle {}" and "Could not create OpenGL context: {kind}".
base::Result<EditorHandle> spawn_editor_window(ParentWindow parent, std::uint32_t logical_width,
                                               std::uint32_t logical_height, std::optional<double> host_scale,
                                               std::string_view title, const HandlerFactory& make_handler,
                                               std::shared_ptr<std::atomic<bool>> editor_open);

// Registers a fresh window class for one window; its atom, or 0 on failure.
ATOM register_shell_window_class();

LRESULT CALLBACK shell_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Unregisters the classes of destroyed windows. A class can only go once its window is gone,
// so this runs after each DestroyWindow the shell makes, at each spawn, and should run when the
// library is about to be unloaded (the entry's deinit). Returns how many classes are still
// waiting (windows of them still exist).
std::size_t release_window_classes();

}  // namespace orrim
