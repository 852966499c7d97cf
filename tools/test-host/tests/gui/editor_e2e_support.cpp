/*
 * Runs the editor tests on one thread that both waits and dispatches the window messages the
 * editor lives on. Every wait goes through pump_until(), which keeps messages flowing until a
 * condition holds or a time bound passes. Input helpers send real mouse input, wait until the
 * system reports it, then wait for further frames through the capture extension. Other helpers
 * read frames back as pictures and measure them. The fixture sets up the environment, module and
 * window in that order, and takes them down with the session first.
 */
#include "tools/test-host/tests/gui/editor_e2e_support.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <random>

#include "framework/src/gui_adapter.h"
#include "pelm-common/src/gui/fonts.h"
#include "pelm-common/src/gui/png_image.h"
#include "testsupport/wait.h"

namespace e2e {

// Scaled to milliseconds: at 10,000,000 ticks per second, 25,000,000 ticks give 2500. Only
// differences between two results are meaningful.
double now_ms() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

// The condition is tested again after each drain and before the deadline, so one met at the last
// moment still counts. A nonzero marker needs a valid `marker_seen`.
bool pump_until(const std::function<bool()>& done, UINT marker, bool* marker_seen) {
  const auto end = std::chrono::steady_clock::now() + testsupport::kHangBound;
  while (!done()) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      // A thread message has no window, so a window's own message with the same number is still
      // dispatched.
      if (marker != 0 && m.hwnd == nullptr && m.message == marker) {
        *marker_seen = true;
        continue;
      }
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    // Sleeps until a message arrives, but at most 5 ms, so that conditions which change without a
    // message are noticed too.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return true;
}

void pump_posted() {
  constexpr UINT kMarker = WM_APP + 0x3a3;
  bool seen = false;
  // Posted messages come out in order, so once the marker appears, those posted before it have
  // been dispatched.
  PostThreadMessageW(GetCurrentThreadId(), kMarker, 0, 0);
  EXPECT_TRUE(pump_until([&] { return seen; }, kMarker, &seen)) << "the posted messages never came out";
}

void frames(Session& s, int n, Flushes flushes) {
  const auto* ext = static_cast<const fw::fw_plugin_editor_capture_t*>(s.extension(fw::kExtEditorCapture));
  ASSERT_NE(ext, nullptr) << "no frame read-back";
  for (int k = 0; k < n; ++k) {
    bool drawn = false;
    const auto sink = [](void* ctx, std::uint32_t, std::uint32_t, const std::uint8_t*) {
      *static_cast<bool*>(ctx) = true;
    };
    // One request yields one frame, so each round asks anew and waits for its own flag.
    ASSERT_TRUE(ext->capture_next_frame(s.plugin(), &drawn, sink)) << "no open editor";
    ASSERT_TRUE(pump_until([&] {
      if (flushes == Flushes::Answered) s.flush_if_requested();
      return drawn;
    })) << "no frame drawn";
  }
}

HWND make_host_window() {
  // The static registers the class once per process, since registering the same name again would
  // fail.
  static ATOM atom = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"PelmTestHost";
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    return RegisterClassW(&wc);
  }();
  (void)atom;
  RECT r{0, 0, 1400, 420};
  // Grows the rectangle by frame and title bar, so that the client area, not the whole window,
  // measures 1400 x 420.
  AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
  HWND w = CreateWindowExW(0, L"PelmTestHost", L"pelm-host", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                           r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
  SetForegroundWindow(w);
  return w;
}

HWND editor_child(HWND parent) { return FindWindowExW(parent, nullptr, nullptr, nullptr); }

std::wstring class_of(HWND w) {
  // The buffer starts zeroed, so a failed call gives an empty string.
  wchar_t buf[256] = {};
  GetClassNameW(w, buf, 256);
  return buf;
}

bool class_registered(const std::wstring& name) {
  WNDCLASSW wc{};
  return GetClassInfoW(GetModuleHandleW(nullptr), name.c_str(), &wc) != 0;
}

bool has_client_size(HWND w, std::uint32_t width, std::uint32_t height) {
  RECT r{};
  GetClientRect(w, &r);
  // A client rectangle starts at 0, 0, so right and bottom are its width and height.
  return r.right == static_cast<LONG>(width) && r.bottom == static_cast<LONG>(height);
}

POINT screen_at(HWND child, float x, float y) {
  POINT p{static_cast<LONG>(std::lround(x)), static_cast<LONG>(std::lround(y))};
  ClientToScreen(child, &p);
  return p;
}

void send_mouse(Session& s, DWORD flags, POINT p, Flushes flushes) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  // Absolute input spans 0 to 65535 over the primary screen. On a width of 1920, pixel 1919 maps
  // to 65535 and pixel 960 to 32785.
  in.mi.dx = static_cast<LONG>(std::lround(p.x * 65535.0 / (sw - 1)));
  in.mi.dy = static_cast<LONG>(std::lround(p.y * 65535.0 / (sh - 1)));
  in.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
  SendInput(1, &in, sizeof in);
  const auto button = [&](DWORD down, DWORD up, int vk) {
    const bool pressed = (GetAsyncKeyState(vk) & 0x8000) != 0;
    // Passes when `flags` does not name this button; otherwise its state must match what was sent.
    return !((flags & down) != 0 && !pressed) && !((flags & up) != 0 && pressed);
  };
  EXPECT_TRUE(pump_until([&] {
    if (flushes == Flushes::Answered) s.flush_if_requested();
    POINT c{};
    GetCursorPos(&c);
    // One pixel of tolerance absorbs the rounding to absolute units and back.
    return std::abs(c.x - p.x) <= 1 && std::abs(c.y - p.y) <= 1 &&
           button(MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, VK_LBUTTON) &&
           button(MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, VK_RBUTTON);
  })) << "the system never took the mouse input";
  frames(s, 2, flushes);
}

void click(Session& s, HWND child, float x, float y, bool right) {
  const POINT p = screen_at(child, x, y);
  // Move, press and release are sent apart, each followed by two frames, so the editor sees the
  // pointer arrive before the press.
  send_mouse(s, 0, p);
  send_mouse(s, right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN, p);
  send_mouse(s, right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP, p);
}

common::RgbaImage grab(const Session& s) {
  const auto* ext = static_cast<const fw::fw_plugin_editor_capture_t*>(s.extension(fw::kExtEditorCapture));
  common::RgbaImage img;
  if (ext == nullptr) {
    ADD_FAILURE() << "no frame read-back";
    return img;
  }
  const auto sink = [](void* ctx, std::uint32_t w, std::uint32_t h, const std::uint8_t* rgba) {
    auto* out = static_cast<common::RgbaImage*>(ctx);
    out->width = w;
    out->height = h;
    // Four bytes per pixel, copied out within the callback; widening `w` first keeps the product
    // from overflowing 32 bits. The filled vector is also the signal that ends the wait below.
    out->pixels.assign(rgba, rgba + std::size_t{w} * h * 4);
  };
  EXPECT_TRUE(ext->capture_next_frame(s.plugin(), &img, sink));
  EXPECT_TRUE(pump_until([&] { return !img.pixels.empty(); })) << "no frame drawn";
  return img;
}

std::filesystem::path artefacts() {
  const std::filesystem::path d = std::filesystem::path(PELM_CLAP_PATH).parent_path().parent_path() / "artefacts" /
                                  "editor";
  std::filesystem::create_directories(d);
  return d;
}

void save_png(const common::RgbaImage& img, const std::string& name) {
  const std::vector<std::uint8_t> png = common::encode_png(img);
  std::ofstream(artefacts() / name, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
}

// The rectangle excludes x1 and y1 and is clipped to the picture: x from -5 to 10 covers columns 0
// to 9. A channel of 100 matches 97 to 103, alpha is ignored, and an empty area gives 0.
double share_of(const common::RgbaImage& img, int x0, int y0, int x1, int y1, int r, int g, int b) {
  int hit = 0, all = 0;
  for (int y = std::max(y0, 0); y < std::min<int>(y1, img.height); ++y)
    for (int x = std::max(x0, 0); x < std::min<int>(x1, img.width); ++x) {
      const std::uint8_t* p = img.at(x, y);
      ++all;
      if (std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3 && std::abs(p[2] - b) <= 3) ++hit;
    }
  return all == 0 ? 0.0 : static_cast<double>(hit) / all;
}

PanelPlace panel_place(float window_w, float window_h) {
  // The panel is fitted into the height left below the top bar, so the bar's height is added back
  // to get window coordinates.
  const plugin::PanelFit fit = plugin::fit_panel(window_w, window_h - plugin::kTopBarHeight);
  return PanelPlace{fit.s, fit.offset.x, plugin::kTopBarHeight + fit.offset.y};
}

Metrics::Metrics() : ctx_(nullptr) { common::install_fonts(ctx_); }

float Metrics::text(std::string_view t, float size) const {
  // No width limit and no wrapping, so this is the text's full width on one line.
  return ctx_.fonts().proportional->CalcTextSizeA(size, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x;
}

std::vector<testhost::OutEvent> events_of(const testhost::HostLog& log, clap_id id) {
  std::vector<testhost::OutEvent> out;
  for (const auto& e : log.out_events)
    if (e.id == id) out.push_back(e);
  return out;
}

void EditorE2e::SetUp() {
  std::random_device rd;
  appdata_ = std::filesystem::temp_directory_path() / ("pelm-e2e-appdata-" + std::to_string(rd()));
  std::filesystem::create_directories(appdata_);
  // Set before the module is loaded, so that its code finds the temporary folder from the start.
  // The random number in the name keeps runs apart.
  SetEnvironmentVariableW(L"APPDATA", appdata_.wstring().c_str());
  auto m = Module::load(PELM_CLAP_PATH);
  ASSERT_TRUE(m.ok()) << m.error();
  module_ = std::move(m).take();
  parent_ = make_host_window();
  pump_posted();
}

void EditorE2e::TearDown() {
  // The session goes first, while the editor's parent window and the module's code still exist.
  // Breaches are collected after it, so those made during its teardown count, and none carry over
  // to the next test.
  session_.reset();
  for (const std::string& b : testhost::take_contract_breaches()) ADD_FAILURE() << b;
  if (parent_ != nullptr) DestroyWindow(parent_);
  module_.reset();
  std::error_code ec;
  // With an error code the removal does not throw, so a leftover file cannot fail the test.
  std::filesystem::remove_all(appdata_, ec);
}

Session& EditorE2e::open_session() {
  auto s = Session::create(*module_);
  EXPECT_TRUE(s.ok()) << s.error();
  // Replaces any earlier session, which is destroyed only after the new one has been created;
  // references to the old one then dangle.
  session_ = std::move(s).take();
  return *session_;
}

}  // namespace e2e
