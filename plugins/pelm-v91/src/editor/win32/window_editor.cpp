/*
 * Opens the editor window on Windows and runs the editor in it. WindowEditor::open spawns a shell
 * window whose handler is built from three callbacks: one prepares fonts before a frame, one runs
 * editor_update and applies a waiting size, and one ends an open fader drag when the window
 * closes. They share the editor state under one lock, and the frame callback shares the waiting
 * size with the returned Window. Between them they keep a plain pointer to the editor and a
 * reference to the host, so both must outlive the window.
 */
#include "plugins/pelm-v91/src/editor/window_editor.h"

#include <windows.h>
#include <shellapi.h>

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "base/src/log.h"
#include "orrim/src/keys/capture.h"
#include "orrim/src/win/window.h"
#include "pelm-common/src/gui/win32/gl_renderer.h"
#include "plugins/pelm-v91/src/editor/editor_frame.h"
#include "plugins/pelm-v91/src/editor/param_binding.h"

namespace plugin {
namespace {

// The frame and close callbacks change the state and take the lock exclusively; the callback
// before a frame only reads it and takes it shared.
struct LockedState {
  std::shared_mutex lock;
  EditorState state = make_editor_state();
};

// The editor's view of the window and the adapter.
class Shell final : public EditorShell {
 public:
  explicit Shell(fw::EditorHost& host) : host_(host) {}
  void set_keyboard_capture(bool on) override { orrim::set_keyboard_capture(on); }
  void request_size(std::uint32_t w, std::uint32_t h) override { host_.request_size(w, h); }

 private:
  fw::EditorHost& host_;
};

// The window's renderer, known once the shell built the handler.
struct RendererSlot {
  // Stays null until make_handler runs; capture_next_frame answers false until then.
  common::GlRenderer* renderer = nullptr;
};

class Window final : public fw::EditorWindow {
 public:
  Window(orrim::EditorHandle handle, std::shared_ptr<std::optional<fw::LogicalSize>> pending,
         std::shared_ptr<RendererSlot> renderer)
      : handle_(std::move(handle)), pending_(std::move(pending)), renderer_(std::move(renderer)) {}
  // The next frame resizes the window.
  void resize(std::uint32_t w, std::uint32_t h) override { *pending_ = fw::LogicalSize{w, h}; }
  bool capture_next_frame(FrameSink sink) override {
    if (renderer_->renderer == nullptr) return false;
    // The image lives only for this callback, so the sink must copy any pixels it wants to keep.
    renderer_->renderer->capture_next_frame(
        [sink = std::move(sink)](common::RgbaImage img) { sink(img.width, img.height, img.pixels.data()); });
    return true;
  }

 private:
  orrim::EditorHandle handle_;  // released first: the window is gone before `pending_`
  std::shared_ptr<std::optional<fw::LogicalSize>> pending_;
  std::shared_ptr<RendererSlot> renderer_;
};

class WindowEditor final : public fw::Editor {
 public:
  explicit WindowEditor(EditorShared shared) : shared_(std::move(shared)), state_(std::make_shared<LockedState>()) {}

  std::shared_ptr<fw::WindowState> window_state() override { return shared_.window; }

  std::unique_ptr<fw::EditorWindow> open(void* parent, std::optional<double> scale, fw::EditorHost& host) override {
    auto pending = std::make_shared<std::optional<fw::LogicalSize>>();
    auto slot = std::make_shared<RendererSlot>();
    const auto make_handler = [this, &host, pending, slot](orrim::ShellWindow& w, const orrim::WindowGeometry& g) {
      common::HostCallbacks cb;
      cb.frame = [this, &host, pending](common::HostFrame& f) {
        std::unique_lock<std::shared_mutex> lock(state_->lock);
        Shell shell(host);
        editor_update(f.shared_ctx(), host.setter(), state_->state, shared_, shell, common::PresetClock::now());
        // Read after editor_update, so a size accepted during this frame is applied at its end. It
        // replaces a size left by Window::resize; the reset below makes each size apply once.
        if (auto s = host.take_accepted_size()) *pending = *s;
        if (*pending) {
          f.resize_window((*pending)->first, (*pending)->second);
          pending->reset();
        }
      };
      cb.before_frame = [this](common::GuiContext& ctx) {
        std::shared_lock<std::shared_mutex> lock(state_->lock);
        prepare_editor_frame(ctx, state_->state);
      };
      cb.closed = [this, &host](common::GuiContext&) {
        // Every begun fader gesture gets its end.
        std::unique_lock<std::shared_mutex> lock(state_->lock);
        // Ids are positions in the map's fixed order, so ids obtained from an earlier binding of
        // the same parameters still resolve through this one.
        EqParamBinding binding(*shared_.params, host.setter());
        SetterGestures gestures(binding, host.setter());
        pelm::close_fader_drag(state_->state.drag, gestures);
      };
      // The slot takes the raw pointer before the move below leaves `renderer` empty.
      auto renderer = std::make_unique<common::GlRenderer>(w.gl_context());
      slot->renderer = renderer.get();  // owned by the adapter, which lives as long as the window
      return std::make_unique<common::HostWindowAdapter>(g, std::move(renderer), std::move(cb));
    };
    const auto [w, h] = shared_.window->size();
    auto handle = orrim::spawn_editor_window(orrim::ParentWindow{orrim::ParentWindow::Api::Win32, parent}, w, h, scale,
                                             "DROVEN PELM-V91", make_handler,
                                             std::make_shared<std::atomic<bool>>(false));
    if (!handle) {
      base::log(base::Level::Info, handle.error());
      return nullptr;
    }
    return std::make_unique<Window>(std::move(handle).take(), std::move(pending), std::move(slot));
  }

 private:
  EditorShared shared_;
  std::shared_ptr<LockedState> state_;
};

}  // namespace

std::unique_ptr<fw::Editor> make_editor(EditorShared shared) {
  return std::make_unique<WindowEditor>(std::move(shared));
}

void open_web_link(std::string_view url) {
  // The first call only measures. The length is passed explicitly, so n counts no terminator; the
  // wstring supplies the one ShellExecuteW needs. An empty address gives 0 and opens nothing.
  const int n = MultiByteToWideChar(CP_UTF8, 0, url.data(), static_cast<int>(url.size()), nullptr, 0);
  if (n <= 0) return;
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, url.data(), static_cast<int>(url.size()), w.data(), n);
  ShellExecuteW(nullptr, L"open", w.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace plugin
