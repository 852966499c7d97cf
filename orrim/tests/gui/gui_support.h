// Window-test support: a recording handler, a host-like parent window and a message pump that
// notes which key messages the "host's" loop gets to see.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orrim/src/event/shell_handler.h"
#include "orrim/src/win/window.h"

namespace orrim::testing {

struct Record {
  std::vector<ShellEvent> events;
  std::vector<double> frame_ms;  // time of each frame call
  std::vector<std::string> log;  // "frame" and "resized WxH" in arrival order
  int frames = 0;
  bool in_frame = false;
  bool event_during_frame = false;
  EventAnswer drag_answer = EventAnswer::handled();
  std::function<void(ShellWindow&)> on_frame;  // runs once, in the next frame
  std::function<void(ShellWindow&)> on_handler_destroyed;
  bool handler_alive = false;

  template <class T>
  std::vector<T> mouse() const {
    std::vector<T> out;
    for (const ShellEvent& e : events) {
      if (const auto* m = std::get_if<MouseEvent>(&e.kind)) {
        if (const auto* t = std::get_if<T>(m)) out.push_back(*t);
      }
    }
    return out;
  }
  std::vector<KeyEvent> keys() const;
  std::vector<WindowGeometry> resizes() const;
};

class RecordingHandler final : public ShellHandler {
 public:
  explicit RecordingHandler(std::shared_ptr<Record> r) : r_(std::move(r)) { r_->handler_alive = true; }
  ~RecordingHandler() override { r_->handler_alive = false; }
  void handle_frame(ShellWindow& window) override;
  EventAnswer handle_event(ShellWindow& window, const ShellEvent& event) override;

 private:
  std::shared_ptr<Record> r_;
};

double now_ms();

// A host panel at screen (x, y) inside the run's one top-level host window, standing in for
// the window a host gives the editor.
HWND make_parent(int x = 100, int y = 100, int w = 1300, int h = 850);
HWND host_window();

// The host's message loop. Key messages it retrieves are appended to `seen_keys` (message,
// window) when given.
struct SeenKey {
  UINT message;
  HWND window;
  WPARAM wparam;
};
// Dispatches messages until `done` holds; false only when a bound that only a hang reaches
// passed first.
bool pump_until(const std::function<bool()>& done, std::vector<SeenKey>* seen_keys = nullptr);
// Dispatches every message posted to this thread before the call: a marker posted behind them
// ends the loop when it comes out.
// A marker that never comes out fails the test.
void pump_posted(std::vector<SeenKey>* seen_keys = nullptr);

struct Spawned {
  std::shared_ptr<Record> record = std::make_shared<Record>();
  std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>>(false);
  base::Result<EditorHandle> handle = base::err("not spawned");
  HWND hwnd() const { return handle.ok() ? handle->window() : nullptr; }
};

std::unique_ptr<Spawned> spawn(HWND parent, std::uint32_t w, std::uint32_t h, std::optional<double> host_scale);

std::wstring class_name_of(HWND hwnd);
bool class_registered(const std::wstring& name);

// Presses and releases keys through the system input queue.
void send_keys(const std::vector<std::pair<WORD, bool>>& vk_down);

}  // namespace orrim::testing
