/*
 * Drives one toolkit context from the shell's ticks and events. handle_event only queues input.
 * handle_frame polls the focus, merges repaint requests made since the last tick and returns early
 * unless a frame is due. A due frame applies the input, runs the callbacks around NewFrame and
 * Render, hands the draw data to the renderer, then plans the next repaint. The repaint fields
 * carry that plan from tick to tick.
 */
#include "pelm-common/src/gui/host_window_adapter.h"

#include <algorithm>
#include <chrono>

#include "pelm-common/src/gui/fonts.h"

namespace common {

void HostFrame::resize_window(double logical_width, double logical_height) const {
  window_.resize_window(std::max(logical_width, 1.0), std::max(logical_height, 1.0));
}

double steady_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// renderer_ is declared before ctx_, so it already owns the renderer when ctx_ asks it for the
// texture backend; the moved-from parameter is null by then.
HostWindowAdapter::HostWindowAdapter(const orrim::WindowGeometry& geometry, std::unique_ptr<FrameRenderer> renderer,
                                     HostCallbacks callbacks, HostClock clock)
    : renderer_(std::move(renderer)),
      ctx_(std::make_shared<GuiContext>(renderer_->textures())),
      callbacks_(std::move(callbacks)),
      clock_(std::move(clock)) {
  ImGuiIO& io = ctx_->io();
  HostInput::configure(io);
  io.DisplaySize = display_size(geometry);
  const auto scale = static_cast<float>(geometry.scale);
  io.DisplayFramebufferScale = ImVec2(scale, scale);
  ctx_->set_pixels_per_point(scale);
}

HostWindowAdapter::~HostWindowAdapter() {
  // The closed callback comes first, so it still gets a context whose renderer has not been shut
  // down.
  closed();
  renderer_->shutdown(*ctx_);
  // Textures still held elsewhere (the editor keeps its skins) die with the GL context.
  ctx_->textures().detach();
}

void HostWindowAdapter::closed() {
  if (closed_) return;
  // Set before the callback, so a Closing event followed by destruction, or a nested call, runs it
  // once.
  closed_ = true;
  if (callbacks_.closed) callbacks_.closed(*ctx_);
}

bool HostWindowAdapter::frame_due(double now) const {
  if (repaint_now_ || input_.pending()) return true;
  // A repaint wanted at 10.033 s is drawn by a tick at 10.030 s, since 10.030 + 0.0075 reaches it.
  return repaint_at_ && now + kTickSlack >= *repaint_at_;
}

void HostWindowAdapter::handle_frame(orrim::ShellWindow& window) {
  ImGuiIO& io = ctx_->io();
  const bool focused = window.has_focus();
  if (focused_ != focused) {
    // A window that has focus on the first tick sends no event; a missing focus is reported at
    // once.
    if (focused_.has_value() || !focused) io.AddFocusEvent(focused);
    focused_ = focused;
  }
  const double now = clock_();
  // Requests made between frames count as well.
  const GuiContext::RepaintRequest between = ctx_->take_repaint_request();
  repaint_now_ = repaint_now_ || between.now;
  if (between.after) {
    const double at = now + *between.after;
    // The earlier deadline wins, so a later request cannot postpone one already waiting.
    repaint_at_ = repaint_at_ ? std::min(*repaint_at_, at) : at;
  }
  if (!frame_due(now)) return;

  // The lower bound keeps the step positive when two ticks read the same time, because the toolkit
  // asserts on a zero delta.
  io.DeltaTime = last_frame_ ? static_cast<float>(std::max(now - *last_frame_, 1e-6)) : 1.0f / 60.0f;
  last_frame_ = now;
  const bool took_input = input_.pending();
  input_.apply(io);
  ctx_->set_pixels_per_point(io.DisplayFramebufferScale.x);
  if (callbacks_.before_frame) callbacks_.before_frame(*ctx_);
  renderer_->begin_frame(*ctx_);

  ImGui::NewFrame();
  if (callbacks_.frame) {
    HostFrame frame(ctx_, window);
    callbacks_.frame(frame);
  }
  ImGui::Render();
  renderer_->end_frame(*ctx_, *ImGui::GetDrawData());
  ++frames_;
  apply_pending_fonts(*ctx_);

  const GuiContext::RepaintRequest r = ctx_->take_repaint_request();
  // The plan is replaced, not merged: the frame just drawn has served the older requests.
  repaint_now_ = r.now || took_input;
  repaint_at_ = r.after ? std::optional<double>(now + *r.after) : std::nullopt;

  const orrim::CursorKind cursor = shell_cursor(ImGui::GetMouseCursor());
  if (cursor != cursor_) {
    cursor_ = cursor;
    window.set_cursor(cursor);
  }
}

orrim::EventAnswer HostWindowAdapter::handle_event(orrim::ShellWindow&, const orrim::ShellEvent& event) {
  if (const auto* w = std::get_if<orrim::WindowEvent>(&event.kind)) {
    if (std::holds_alternative<orrim::window::Closing>(*w)) closed();
  }
  input_.push(event);
  return orrim::EventAnswer::handled();
}

}  // namespace common
