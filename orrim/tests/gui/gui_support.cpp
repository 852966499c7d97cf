/*
 * Lets a test act as the host: it makes a panel inside one shared top-level window, spawns the
 * editor there and pumps the thread's messages. A RecordingHandler writes the events and frames it
 * gets into a Record, which the test shares and reads. Frames come from a window timer, so a test
 * has to pump before it can expect one. The windows and the pump belong to one thread.
 */
#include "orrim/tests/gui/gui_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "testsupport/wait.h"

namespace orrim::testing {

std::vector<KeyEvent> Record::keys() const {
  std::vector<KeyEvent> out;
  for (const ShellEvent& e : events) {
    if (const auto* k = std::get_if<KeyEvent>(&e.kind)) out.push_back(*k);
  }
  return out;
}

std::vector<WindowGeometry> Record::resizes() const {
  std::vector<WindowGeometry> out;
  for (const ShellEvent& e : events) {
    // The event kind is a variant that holds another variant, so a resize takes two lookups.
    if (const auto* w = std::get_if<WindowEvent>(&e.kind)) {
      if (const auto* r = std::get_if<window::Resized>(w)) out.push_back(r->geometry);
    }
  }
  return out;
}

void RecordingHandler::handle_frame(ShellWindow& window) {
  // Stays set while on_frame runs, so that handle_event can tell when an event arrives inside a
  // frame call.
  r_->in_frame = true;
  r_->frame_ms.push_back(now_ms());
  ++r_->frames;
  r_->log.push_back("frame");
  if (r_->on_frame) {
    // Taken out and cleared before the call, so the callback runs once and may itself set a new
    // on_frame for the next frame.
    auto f = std::move(r_->on_frame);
    r_->on_frame = nullptr;
    f(window);
  }
  r_->in_frame = false;
}

EventAnswer RecordingHandler::handle_event(ShellWindow&, const ShellEvent& event) {
  if (r_->in_frame) r_->event_during_frame = true;
  r_->events.push_back(event);
  if (const auto* w = std::get_if<WindowEvent>(&event.kind)) {
    if (const auto* r = std::get_if<window::Resized>(w)) {
      r_->log.push_back("resized " + std::to_string(r->geometry.physical_width) + "x" +
                        std::to_string(r->geometry.physical_height));
    }
  }
  if (const auto* m = std::get_if<MouseEvent>(&event.kind)) {
    // Only these three get the answer the test has chosen; DragLeave and all other events are
    // answered as handled.
    if (std::holds_alternative<mouse::DragEnter>(*m) || std::holds_alternative<mouse::DragOver>(*m) ||
        std::holds_alternative<mouse::Drop>(*m)) {
      return r_->drag_answer;
    }
  }
  return EventAnswer::handled();
}

double now_ms() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  // Ticks to milliseconds: at 10,000,000 ticks a second, 25,000 ticks give 2.5. Only differences
  // between two results mean anything.
  return static_cast<double>(c.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

namespace {

// One top-level window for the whole run: under Wine without a window manager each top-level
// window costs seconds to map.
HWND host_frame() {
  // The first call registers the class and creates the window; later calls return the same handle.
  static HWND frame = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"orrim-test-host";
    RegisterClassW(&wc);
    HWND f = CreateWindowExW(0, L"orrim-test-host", L"host", WS_POPUP | WS_VISIBLE, 100, 100, 1400, 900, nullptr,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(f);
    return f;
  }();
  return frame;
}

}  // namespace

HWND make_parent(int x, int y, int w, int h) {
  // Comes first because it also registers the class that the panel uses. The child's position is
  // relative to the frame, so screen x 100 with the frame at 100 gives 0.
  HWND frame = host_frame();
  RECT r{};
  GetWindowRect(frame, &r);
  HWND p = CreateWindowExW(0, L"orrim-test-host", L"panel", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, x - r.left,
                           y - r.top, w, h, frame, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetForegroundWindow(frame);
  return p;
}

HWND host_window() { return host_frame(); }

namespace {

constexpr UINT kPumpMarker = WM_APP + 0x3a1;

// The host's loop until `done`: every retrieved message is dispatched, except the thread's
// marker `marker_id`, which sets `marker_seen`.
bool loop(const std::function<bool()>& done, std::vector<SeenKey>* seen_keys, WPARAM marker_id, bool& marker_seen) {
  const double end = now_ms() + static_cast<double>(std::chrono::milliseconds(testsupport::kHangBound).count());
  while (!done()) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.hwnd == nullptr && msg.message == kPumpMarker) {
        // Real ids start at 1, so the 0 from pump_until matches no marker. A marker with another
        // id is dropped without ending the loop.
        if (msg.wParam == marker_id) marker_seen = true;
      } else {
        if (seen_keys != nullptr && msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) {
          seen_keys->push_back({msg.message, msg.hwnd, msg.wParam});
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      // Asked after each message, so the loop stops at once and leaves later messages in the
      // queue.
      if (done()) return true;
    }
    if (now_ms() > end) return done();
    // Wakes for new messages, or after 5 ms to ask `done` again when its condition changes without
    // one.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return true;
}

}  // namespace

bool pump_until(const std::function<bool()>& done, std::vector<SeenKey>* seen_keys) {
  bool unused = false;
  return loop(done, seen_keys, 0, unused);
}

void pump_posted(std::vector<SeenKey>* seen_keys) {
  static WPARAM last_id = 0;
  const WPARAM id = ++last_id;
  PostThreadMessageW(GetCurrentThreadId(), kPumpMarker, id, 0);
  bool seen = false;
  if (!loop([&] { return seen; }, seen_keys, id, seen)) ADD_FAILURE() << "the messages posted before never came out";
}

std::unique_ptr<Spawned> spawn(HWND parent, std::uint32_t w, std::uint32_t h, std::optional<double> host_scale) {
  auto s = std::make_unique<Spawned>();
  auto rec = s->record;
  // The factory holds its own reference to the Record, so the handler can write to it even while
  // Spawned is being destroyed. A failed spawn is kept in `handle` for the caller to check.
  s->handle = spawn_editor_window(
      ParentWindow{ParentWindow::Api::Win32, parent}, w, h, host_scale, "test editor",
      [rec](ShellWindow&, const WindowGeometry&) { return std::make_unique<RecordingHandler>(rec); }, s->open);
  return s;
}

std::wstring class_name_of(HWND hwnd) {
  wchar_t buf[256] = {};
  const int n = GetClassNameW(hwnd, buf, 256);
  return std::wstring(buf, static_cast<std::size_t>(n > 0 ? n : 0));
}

bool class_registered(const std::wstring& name) {
  WNDCLASSW wc{};
  // A class registered without an instance handle belongs to the process's module.
  return GetClassInfoW(GetModuleHandleW(nullptr), name.c_str(), &wc) != 0;
}

void send_keys(const std::vector<std::pair<WORD, bool>>& vk_down) {
  std::vector<INPUT> in;
  for (const auto& [vk, down] : vk_down) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = vk;
    i.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    i.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    in.push_back(i);
  }
  // One call for the whole list keeps other input from getting in between these keys.
  SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

}  // namespace orrim::testing
