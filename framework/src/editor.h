// What the framework's "clap.gui" adapter needs of a plug-in's editor, and what it offers the
// editor in return. All calls run on the host's GUI thread (on Windows its main thread).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "framework/src/gesture.h"
#include "framework/src/window_state.h"

namespace fw {

using LogicalSize = std::pair<std::uint32_t, std::uint32_t>;

// An open editor window. Destroying it closes the window, and everything the window holds
// (class, timer, hook, GL context), before the destructor returns.
class EditorWindow {
 public:
  virtual ~EditorWindow() = default;
  virtual void resize(std::uint32_t logical_width, std::uint32_t logical_height) = 0;
  // Hands the next drawn frame (physical pixels, RGBA rows top to bottom) to `sink` on the GUI
  // thread; false when the window cannot read its frames back.
  using FrameSink = std::function<void(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba)>;
  virtual bool capture_next_frame(FrameSink sink) {
    (void)sink;
    return false;
  }
};

// The adapter as the editor reaches it.
class EditorHost {
 public:
  virtual ~EditorHost() = default;
  virtual ParamSetter& setter() = 0;
  // Records a new logical size for the window; the next take_accepted_size asks the host.
  virtual void request_size(std::uint32_t logical_width, std::uint32_t logical_height) = 0;
  // Once per frame, after the editor's routine: asks the host for the recorded size. Accepted,
  // the size becomes the persisted window size and is answered for the window to take; a
  // refused request is dropped.
  virtual std::optional<LogicalSize> take_accepted_size() = 0;
};

class Editor {
 public:
  virtual ~Editor() = default;
  // The persisted window size, logical points.
  virtual std::shared_ptr<WindowState> window_state() = 0;
  // Opens the window as a child of `parent` (a Win32 window handle) at the persisted size;
  // `scale` is the host's factor when it set one. Null on failure.
  virtual std::unique_ptr<EditorWindow> open(void* parent, std::optional<double> scale, EditorHost& host) = 0;
};

}  // namespace fw
