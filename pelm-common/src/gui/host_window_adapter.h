// The toolkit's host-window adapter: the window shell's handler for one editor window.
//
// Events go into the toolkit's input (HostInput); each frame-timer tick runs one toolkit frame
// when one is due and draws it through a FrameRenderer. A frame is due
//   - on the first tick, and on the tick after a frame that took input,
//   - while input waits,
//   - when the previous frame asked for a repaint, or the repaint it asked for after a
//     duration is due (up to half a tick early, so a 33 ms request is not served a whole
//     15 ms tick late).
// Otherwise the tick draws nothing and the window keeps its picture. The toolkit's cursor is
// shown through the shell whenever it changes; the window's focus is polled once per tick.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "imgui/imgui.h"
#include "orrim/src/event/shell_handler.h"
#include "pelm-common/src/gui/gui_context.h"
#include "pelm-common/src/gui/host_input.h"

namespace common {

// Where the toolkit's frames are drawn: the window's OpenGL context, or nowhere in tests.
class FrameRenderer {
 public:
  virtual ~FrameRenderer() = default;
  // The texture backend the context uploads to.
  virtual TextureBackend* textures() = 0;
  // Before a frame: the renderer's context is current, dropped textures are released and the
  // font atlas is (re)uploaded when the context's font generation changed.
  virtual void begin_frame(GuiContext& ctx) = 0;
  // Draws the frame's draw data and presents it; afterwards no context is current.
  virtual void end_frame(GuiContext& ctx, const ImDrawData& draw) = 0;
  // The window goes: frees what the renderer made on its context.
  virtual void shutdown(GuiContext& ctx) = 0;
};

// What the editor's per-frame routine is handed.
class HostFrame {
 public:
  HostFrame(const std::shared_ptr<GuiContext>& ctx, orrim::ShellWindow& window) : ctx_(ctx), window_(window) {}
  GuiContext& ctx() const { return *ctx_; }
  const std::shared_ptr<GuiContext>& shared_ctx() const { return ctx_; }
  // Queues a resize of the window to a logical size, each side at least 1 point; it runs after
  // the frame.
  void resize_window(double logical_width, double logical_height) const;
  void close_window() const { window_.close_window(); }

 private:
  const std::shared_ptr<GuiContext>& ctx_;
  orrim::ShellWindow& window_;
};

struct HostCallbacks {
  // The editor's per-frame routine, run between the toolkit's NewFrame and Render.
  std::function<void(HostFrame&)> frame;
  // Runs once when the window closes (its Closing event, or the adapter going first).
  std::function<void(GuiContext&)> closed;
  // Runs before each frame, outside the toolkit's frame, once the frame's input (and so the
  // display size) is in: fonts installed here are in use from that frame on.
  std::function<void(GuiContext&)> before_frame;
};

// Seconds on a monotonic clock.
using HostClock = std::function<double()>;
double steady_seconds();

class HostWindowAdapter final : public orrim::ShellHandler {
 public:
  HostWindowAdapter(const orrim::WindowGeometry& geometry, std::unique_ptr<FrameRenderer> renderer,
                    HostCallbacks callbacks, HostClock clock = steady_seconds);
  ~HostWindowAdapter() override;
  HostWindowAdapter(const HostWindowAdapter&) = delete;
  HostWindowAdapter& operator=(const HostWindowAdapter&) = delete;

  void handle_frame(orrim::ShellWindow& window) override;
  orrim::EventAnswer handle_event(orrim::ShellWindow& window, const orrim::ShellEvent& event) override;

  const std::shared_ptr<GuiContext>& context() const { return ctx_; }
  uint64_t frames_drawn() const { return frames_; }

  // Half the shell's 15 ms frame tick.
  static constexpr double kTickSlack = 0.0075;

 private:
  bool frame_due(double now) const;
  void closed();

  std::unique_ptr<FrameRenderer> renderer_;
  std::shared_ptr<GuiContext> ctx_;
  HostCallbacks callbacks_;
  HostClock clock_;
  HostInput input_;
  std::optional<double> last_frame_;
  bool repaint_now_ = true;  // the first tick draws
  std::optional<double> repaint_at_;
  std::optional<bool> focused_;
  orrim::CursorKind cursor_ = orrim::CursorKind::Arrow;
  uint64_t frames_ = 0;
  bool closed_ = false;
};

}  // namespace common
