#include "tools/test-host/tests/gui/editor_e2e_support.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <random>

#include "framework/src/gui_adapter.h"
#include "pelm-common/src/gui/fonts.h"
#include "pelm-common/src/gui/png_image.h"

namespace e2e {

double now_ms() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

namespace {

void dispatch() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

}  // namespace

void pump(double ms) {
  const double end = now_ms() + ms;
  while (now_ms() < end) {
    dispatch();
    Sleep(2);
  }
}

void pump_host(Session& s, double ms) {
  const double end = now_ms() + ms;
  while (now_ms() < end) {
    dispatch();
    s.flush_if_requested();
    Sleep(2);
  }
}

HWND make_host_window() {
  static ATOM atom = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"PelmTestHost";
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    return RegisterClassW(&wc);
  }();
  (void)atom;
  RECT r{0, 0, 1400, 420};
  AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
  HWND w = CreateWindowExW(0, L"PelmTestHost", L"pelm-host", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                           r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
  SetForegroundWindow(w);
  return w;
}

HWND editor_child(HWND parent) { return FindWindowExW(parent, nullptr, nullptr, nullptr); }

std::wstring class_of(HWND w) {
  wchar_t buf[256] = {};
  GetClassNameW(w, buf, 256);
  return buf;
}

bool class_registered(const std::wstring& name) {
  WNDCLASSW wc{};
  return GetClassInfoW(GetModuleHandleW(nullptr), name.c_str(), &wc) != 0;
}

POINT screen_at(HWND child, float x, float y) {
  POINT p{static_cast<LONG>(std::lround(x)), static_cast<LONG>(std::lround(y))};
  ClientToScreen(child, &p);
  return p;
}

void send_mouse(DWORD flags, POINT p) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  in.mi.dx = static_cast<LONG>(std::lround(p.x * 65535.0 / (sw - 1)));
  in.mi.dy = static_cast<LONG>(std::lround(p.y * 65535.0 / (sh - 1)));
  in.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
  SendInput(1, &in, sizeof in);
}

void send_key(WORD vk, bool down) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  SendInput(1, &in, sizeof in);
}

void click(HWND child, float x, float y, bool right) {
  const POINT p = screen_at(child, x, y);
  send_mouse(0, p);
  pump(60);
  send_mouse(right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN, p);
  pump(60);
  send_mouse(right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP, p);
  pump(150);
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
    out->pixels.assign(rgba, rgba + std::size_t{w} * h * 4);
  };
  EXPECT_TRUE(ext->capture_next_frame(s.plugin(), &img, sink));
  // The editor draws at least every 33 ms.
  for (int k = 0; k < 50 && img.pixels.empty(); ++k) pump(10);
  EXPECT_FALSE(img.pixels.empty()) << "no frame drawn";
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
  const plugin::PanelFit fit = plugin::fit_panel(window_w, window_h - plugin::kTopBarHeight);
  return PanelPlace{fit.s, fit.offset.x, plugin::kTopBarHeight + fit.offset.y};
}

Metrics::Metrics() : ctx_(nullptr) { common::install_fonts(ctx_); }

float Metrics::text(std::string_view t, float size) const {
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
  SetEnvironmentVariableW(L"APPDATA", appdata_.wstring().c_str());
  auto m = Module::load(PELM_CLAP_PATH);
  ASSERT_TRUE(m.ok()) << m.error();
  module_ = std::move(m).take();
  parent_ = make_host_window();
  pump(100);
}

void EditorE2e::TearDown() {
  session_.reset();
  if (parent_ != nullptr) DestroyWindow(parent_);
  module_.reset();
  std::error_code ec;
  std::filesystem::remove_all(appdata_, ec);
}

Session& EditorE2e::open_session() {
  auto s = Session::create(*module_);
  EXPECT_TRUE(s.ok()) << s.error();
  session_ = std::move(s).take();
  return *session_;
}

}  // namespace e2e
