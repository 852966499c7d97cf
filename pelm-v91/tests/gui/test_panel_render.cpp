// Both board panels drawn in a real shell window through the host-window adapter and its
// OpenGL renderer, read back in-process and checked against the tables: each fader cap stands
// at its slot and value, the EQ and POWER pictures, the lit LED and the photograph's logo lie on
// their layout points. The read-backs are kept as PNG files (PELM_ARTEFACT_DIR, default
// build/win64/artefacts). A click posted to the window goes through the adapter to a gesture.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/src/env.h"
#include "orrim/src/win/window.h"
#include "pelm-common/src/gui/fonts.h"
#include "pelm-common/src/gui/lanczos.h"
#include "pelm-common/src/gui/png_image.h"
#include "pelm-common/src/gui/win32/gl_renderer.h"
#include "pelm-v91/src/panel/board_panel.h"
#include "pelm-v91/src/panel/panel_model.h"
#include "pelm-v91/src/panel/panel_pictures.h"
#include "pelm-v91/tests/panel_params_fixture.h"
#include "testsupport/wait.h"

namespace pelm {
namespace {

std::string tag(char kind, ParamId p) {
  std::string t(1, kind);
  t += std::to_string(p.value);
  return t;
}

std::string joined(const char* stem, const std::string& sfx) {
  std::string t(stem);
  t += sfx;
  return t;
}

class LoggedGestures final : public ParamGestures {
 public:
  void begin(ParamId p) override { log.push_back(tag('b', p)); }
  void set(ParamId p, float) override { log.push_back(tag('s', p)); }
  void end(ParamId p) override { log.push_back(tag('e', p)); }
  std::vector<std::string> log;
};

double now_ms() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

// Dispatches messages until `done`; false only when a bound that only a hang reaches passed.
// Messages of `marker` (posted to the thread itself) set `marker_seen` instead.
bool pump_until(const std::function<bool()>& done, UINT marker = 0, bool* marker_seen = nullptr) {
  const double end = now_ms() + static_cast<double>(std::chrono::milliseconds(testsupport::kHangBound).count());
  while (!done()) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (marker != 0 && msg.hwnd == nullptr && msg.message == marker) {
        *marker_seen = true;
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (now_ms() > end) return done();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return true;
}

// Dispatches what was posted to this thread before the call (a window's closing messages).
void pump_posted() {
  constexpr UINT kMarker = WM_APP + 0x3a2;
  bool seen = false;
  PostThreadMessageW(GetCurrentThreadId(), kMarker, 0, 0);
  EXPECT_TRUE(pump_until([&] { return seen; }, kMarker, &seen)) << "the posted messages never came out";
}

HWND host_parent() {
  static HWND parent = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"pelm-render-host";
    RegisterClassW(&wc);
    HWND h = CreateWindowExW(0, L"pelm-render-host", L"host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 1800, 500,
                             nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Keep the pointer away from the panels: hovering would add value boxes and outlines.
    SetCursorPos(1990, 1500);
    return h;
  }();
  return parent;
}

// One panel in its own editor window, the window exactly the panel's size.
struct Shot {
  int board = 0;
  uint32_t width = 0;  // points
  double scale = 1.0;  // pixels per point
  float s = 0;         // points per panel unit
  common::RgbaImage image;
};

struct Editor {
  TableParams params;
  LoggedGestures gestures;
  std::array<std::atomic<float>, 2> clips{};
  FaderDrag drag;
  float led_hold = 0;
  std::optional<std::array<PanelSkin, 2>> skins;
  bool panel_right = false;
  common::GlRenderer* renderer = nullptr;
  bool capture = false;
  std::optional<common::RgbaImage> captured;
  int frames = 0;

  void frame(common::HostFrame& f) {
    common::GuiContext& ctx = f.ctx();
    ++frames;
    if (!skins) {
      common::install_fonts(ctx);
      skins = load_panel_skins(ctx);
    }
    clips[panel_right ? 1 : 0].store(1.0f);  // a clip in every frame: the LED is lit
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("panel", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollWithMouse);
    const float s = io.DisplaySize.x / kPanelWidth;
    const common::PanelView view{ImGui::GetWindowDrawList(), ImVec2(0, 0), s, &ctx.fonts()};
    draw_board_panel(*skins, view, ImGui::GetID("board"), params, panel_right, clips, drag, led_hold, 1.0f / 60,
                     gestures);
    ImGui::End();
    ImGui::PopStyleVar(2);
    ctx.request_repaint_after(0.033);
    // The fonts installed in the first frame are in use from the second.
    if (capture && !captured && ctx.font_generation() > 0 && frames >= 3) {
      renderer->capture_next_frame([this](common::RgbaImage img) { captured = std::move(img); });
    }
  }
};

std::unique_ptr<orrim::EditorHandle> open_editor(Editor& ed, uint32_t w, uint32_t h, double scale) {
  auto open = std::make_shared<std::atomic<bool>>(false);
  auto handle = orrim::spawn_editor_window(
      orrim::ParentWindow{orrim::ParentWindow::Api::Win32, host_parent()}, w, h, scale, "panel test",
      [&ed](orrim::ShellWindow& window, const orrim::WindowGeometry& g) -> std::unique_ptr<orrim::ShellHandler> {
        auto renderer = std::make_unique<common::GlRenderer>(window.gl_context());
        ed.renderer = renderer.get();
        return std::make_unique<common::HostWindowAdapter>(
            g, std::move(renderer), common::HostCallbacks{[&ed](common::HostFrame& f) { ed.frame(f); }, {}, {}});
      },
      open);
  if (!handle.ok()) {
    ADD_FAILURE() << handle.error();
    return nullptr;
  }
  return std::make_unique<orrim::EditorHandle>(std::move(handle.value()));
}

uint32_t panel_height_points(uint32_t width) {
  return static_cast<uint32_t>(std::ceil(width * kPanelHeight / kPanelWidth));
}

struct Rgb {
  double r, g, b;
};

// What GL_LINEAR gives at texture coordinate (u, v) of a picture (texel centres at half
// integers, edges clamped).
Rgb bilinear(const common::RgbaImage& img, double u, double v, double* alpha = nullptr) {
  const double x = u * img.width - 0.5;
  const double y = v * img.height - 0.5;
  const double x0 = std::floor(x), y0 = std::floor(y);
  const double fx = x - x0, fy = y - y0;
  auto texel = [&](double xi, double yi, int c) {
    const auto cx = static_cast<uint32_t>(std::clamp(xi, 0.0, img.width - 1.0));
    const auto cy = static_cast<uint32_t>(std::clamp(yi, 0.0, img.height - 1.0));
    return static_cast<double>(img.at(cx, cy)[c]);
  };
  double out[4];
  for (int c = 0; c < 4; ++c) {
    out[c] = (texel(x0, y0, c) * (1 - fx) + texel(x0 + 1, y0, c) * fx) * (1 - fy) +
             (texel(x0, y0 + 1, c) * (1 - fx) + texel(x0 + 1, y0 + 1, c) * fx) * fy;
  }
  if (alpha != nullptr) *alpha = out[3] / 255.0;
  return {out[0], out[1], out[2]};
}

// The spread of a picture's texels around (u, v): large at edges, where a tenth of a texel of
// sampling offset changes the result a lot.
double local_spread(const common::RgbaImage& img, double u, double v) {
  const auto x = static_cast<int>(u * img.width), y = static_cast<int>(v * img.height);
  double lo = 255, hi = 0;
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      const auto cx = static_cast<uint32_t>(std::clamp(x + dx, 0, static_cast<int>(img.width) - 1));
      const auto cy = static_cast<uint32_t>(std::clamp(y + dy, 0, static_cast<int>(img.height) - 1));
      const uint8_t* t = img.at(cx, cy);
      const double l = (t[0] + t[1] + t[2]) / 3.0;
      lo = std::min(lo, l);
      hi = std::max(hi, l);
    }
  }
  return hi - lo;
}

double max_diff(const uint8_t* px, Rgb e) {
  return std::max({std::abs(px[0] - e.r), std::abs(px[1] - e.g), std::abs(px[2] - e.b)});
}

common::RgbaImage decoded(const std::string& name) {
  auto img = common::decode_png(panel_picture(name));
  EXPECT_TRUE(img.ok()) << name;
  return img.ok() ? std::move(img.value()) : common::RgbaImage{};
}

class PanelRender : public ::testing::Test {
 protected:
  // The pixel of the read-back under panel point (x, y).
  static const uint8_t* pixel(const Shot& shot, float x, float y) {
    const double k = shot.s * shot.scale;
    const auto px = static_cast<uint32_t>(std::floor(x * k));
    const auto py = static_cast<uint32_t>(std::floor(y * k));
    return shot.image.at(std::min(px, shot.image.width - 1), std::min(py, shot.image.height - 1));
  }
  // Panel coordinates of the centre of the pixel under (x, y).
  static std::pair<double, double> pixel_centre(const Shot& shot, float x, float y) {
    const double k = shot.s * shot.scale;
    return {(std::floor(x * k) + 0.5) / k, (std::floor(y * k) + 0.5) / k};
  }

  // A picture drawn over the panel rectangle a..b: the read-back matches its texels at the
  // smooth ones of a grid of points inside (alpha-blended over the photograph for the LED).
  static void expect_picture(const Shot& shot, const char* what, const common::RgbaImage& pic, Vec2 a, Vec2 b,
                             const common::RgbaImage* under = nullptr) {
    int checked = 0;
    for (double fu : {0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8}) {
      for (double fv : {0.2, 0.35, 0.5, 0.65, 0.8}) {
        const auto x = static_cast<float>(a.x + (b.x - a.x) * fu);
        const auto y = static_cast<float>(a.y + (b.y - a.y) * fv);
        const auto [cx, cy] = pixel_centre(shot, x, y);
        double alpha = 1;
        const double u = (cx - a.x) / (b.x - a.x), v = (cy - a.y) / (b.y - a.y);
        if (local_spread(pic, u, v) > 40) continue;
        ++checked;
        Rgb e = bilinear(pic, u, v, &alpha);
        if (under != nullptr) {
          const Rgb p = bilinear(*under, cx / kPanelWidth, cy / kPanelHeight);
          e = {e.r * alpha + p.r * (1 - alpha), e.g * alpha + p.g * (1 - alpha), e.b * alpha + p.b * (1 - alpha)};
        }
        EXPECT_LE(max_diff(pixel(shot, x, y), e), 8.0) << what << " at panel (" << x << ", " << y << ")";
      }
    }
    EXPECT_GE(checked, 12) << what << ": too few smooth places to compare";
  }

  static Shot render(int board, uint32_t width, double scale, TableParams values) {
    Editor ed;
    ed.params = std::move(values);
    ed.panel_right = board == 1;
    ed.capture = true;
    Shot shot{board, width, scale, width / kPanelWidth, {}};
    auto handle = open_editor(ed, width, panel_height_points(width), scale);
    if (!handle) return shot;
    EXPECT_TRUE(pump_until([&] { return ed.captured.has_value(); })) << "no frame was read back";
    handle->release();
    pump_posted();
    if (ed.captured) shot.image = std::move(*ed.captured);
    // The window's logical width is its pixel width over the scale (1644 / 1.25 = 1315.2), and
    // the panel spans it.
    shot.s = static_cast<float>(shot.image.width / scale / kPanelWidth);
    return shot;
  }

  static void keep(const Shot& shot) {
    const std::string dir = base::env_var("PELM_ARTEFACT_DIR").value_or("build/win64/artefacts");
    std::filesystem::create_directories(dir);
    char name[96];
    std::snprintf(name, sizeof name, "/panel-%s-%upt-x%.2f.png", shot.board == 0 ? "left" : "right", shot.width,
                  shot.scale);
    const std::vector<uint8_t> png = common::encode_png(shot.image);
    std::string path = dir;
    path += name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    std::printf("panel read-back: %s%s (%ux%u)\n", dir.c_str(), name, shot.image.width, shot.image.height);
  }
};

TEST_F(PanelRender, BothBoardsAtTwoEditorScalesLandOnTheirTables) {
  struct Case {
    const char* name;
    int board;
    uint32_t width;
    double scale;
  };
  // 1052 and 1315 points are the editor's 80 % and 100 % widths; at 1.25 pixels per point the
  // full-size photograph is drawn.
  const Case cases[] = {
      {"left, 1052 pt", 0, 1052, 1.0},
      {"left, 1315 pt", 0, 1315, 1.0},
      {"right, 1052 pt", 1, 1052, 1.0},
      {"right, 1315 pt", 1, 1315, 1.0},
      {"right, 1315 pt at 1.25 px/pt", 1, 1315, 1.25},
  };
  const char* sides[] = {"l", "r"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string sfx(1, '-');
    sfx += sides[c.board];
    TableParams params;
    // Spread the shown board's faders over their travel; EQ on for the left board, off for
    // the right.
    for (uint32_t n = 1; n <= 30; ++n) params.values[c.board * 100 + n] = static_cast<float>((n * 7) % 31) / 30.0f;
    params.values[c.board * 100 + 31] = c.board == 0 ? 1.0f : 0.0f;
    const Shot shot = render(c.board, c.width, c.scale, params);
    ASSERT_EQ(shot.image.width, static_cast<uint32_t>(std::lround(c.width * c.scale)));
    keep(shot);

    const FaderTable& table = c.board == 0 ? LEFT_FADERS : RIGHT_FADERS;
    const PanelLayout& layout = c.board == 0 ? LEFT_LAYOUT : RIGHT_LAYOUT;
    // Caps: the cap colour just above the centre line, the photograph 4 units away.
    for (const FaderSlot& slot : table) {
      const float v = params.normalized(params.fader_param(c.board, slot.id));
      const FaderGeometry g = fader_geometry(slot, v);
      const Rgb cap = slot.colour == "red" ? Rgb{232, 42, 36} : Rgb{230, 229, 224};
      EXPECT_LE(max_diff(pixel(shot, g.cx, g.cy - 0.75f), cap), 3.0) << slot.id << " cap at value " << v;
      const float away = v > 0.5f ? g.cy + 4.0f : g.cy - 4.0f;
      EXPECT_GT(max_diff(pixel(shot, g.cx, away), cap), 30.0) << slot.id << " no cap 4 units from its value";
    }
    // The photograph: full size above 3.929885 pixels per unit, reduced at and below.
    common::RgbaImage photo = decoded(joined("pelmv91-bg", sfx));
    if (!draws_full_photo(static_cast<float>(c.scale), shot.s)) {
      photo = common::resize_lanczos3(photo, kReducedPhotoWidth, kReducedPhotoHeight);
    }
    // The logo is the photograph's own: nothing is painted over it.
    const Vec2 lp = layout.logo_pos, ls = layout.logo_size;
    for (double f : {0.25, 0.5, 0.75}) {
      const auto x = static_cast<float>(lp.x + ls.x * f), y = static_cast<float>(lp.y + ls.y * f);
      const auto [px, py] = pixel_centre(shot, x, y);
      EXPECT_LE(max_diff(pixel(shot, x, y), bilinear(photo, px / kPanelWidth, py / kPanelHeight)), 8.0)
          << "logo at (" << x << ", " << y << ")";
    }
    // EQ button: on for the left board, off for the right.
    const Vec2 bp = layout.bypass_pos, bs = layout.bypass_size;
    expect_picture(shot, "EQ button", decoded(joined(c.board == 0 ? "pelmv91-byp-on" : "pelmv91-byp-off", sfx)),
                   {bp.x - 0.5f, bp.y - 1.4f}, {bp.x + bs.x + 0.5f, bp.y + bs.y + 1.7f});
    // POWER lit.
    const Vec2 pp = layout.power_pos, ps = layout.power_size;
    expect_picture(shot, "POWER button", decoded(joined("pelmv91-link-on", sfx)), {pp.x - 0.8f, pp.y - 0.8f},
                   {pp.x + ps.x + 0.8f, pp.y + ps.y + 0.8f});
    // The lit LED over the photograph.
    const common::RgbaImage led = decoded(joined("pelmv91-led", sfx));
    expect_picture(shot, "LED", led, {layout.led_pos.x - 4.5f, layout.led_pos.y - 4.5f},
                   {layout.led_pos.x + 4.5f, layout.led_pos.y + 4.5f}, &photo);
  }
}

TEST_F(PanelRender, AClickPostedToTheWindowTogglesEq) {
  Editor ed;
  auto handle = open_editor(ed, 1315, panel_height_points(1315), 1.0);
  ASSERT_TRUE(handle);
  ASSERT_TRUE(pump_until([&] { return ed.frames >= 3; }));
  const float s = 1315.0f / kPanelWidth;
  const Vec2 bp = LEFT_LAYOUT.bypass_pos, bs = LEFT_LAYOUT.bypass_size;
  const LPARAM at = MAKELPARAM(static_cast<int>((bp.x + bs.x / 2) * s), static_cast<int>((bp.y + bs.y / 2) * s));
  HWND w = handle->window();
  PostMessageW(w, WM_MOUSEMOVE, 0, at);
  PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(w, WM_LBUTTONUP, 0, at);
  EXPECT_TRUE(pump_until([&] { return ed.gestures.log.size() >= 3; }));
  EXPECT_EQ(ed.gestures.log, (std::vector<std::string>{"b31", "s31", "e31"}));
  handle->release();
  pump_posted();
}

}  // namespace
}  // namespace pelm
