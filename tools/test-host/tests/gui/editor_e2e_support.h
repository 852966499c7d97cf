// Support of the editor's end-to-end tests: the built module's editor in a host window of the
// test host, driven with system input (SendInput), its frames read back through the capture
// extension and kept as PNG files in build artefacts.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/src/clap/abi.h"
#include "pelm-common/src/gui/gui_context.h"
#include "pelm-common/src/gui/rgba_image.h"
#include "plugins/pelm-v91/src/editor/editor_frame.h"
#include "tools/test-host/src/module.h"
#include "tools/test-host/src/session.h"

namespace e2e {

using testhost::Module;
using testhost::Session;

double now_ms();
// Dispatches the thread's messages for `ms` milliseconds.
void pump(double ms);
// The same, and answers the plug-in's flush requests as a host does while audio is stopped.
void pump_host(Session& s, double ms);

HWND make_host_window();
HWND editor_child(HWND parent);
std::wstring class_of(HWND w);
// A class registered without an instance handle belongs to the process's module.
bool class_registered(const std::wstring& name);

// Screen point of a logical point in the editor window (scale 1).
POINT screen_at(HWND child, float x, float y);
void send_mouse(DWORD flags, POINT p);
void send_key(WORD vk, bool down);
void click(HWND child, float x, float y, bool right = false);

// The editor's next drawn frame, read back inside the plug-in's process by its renderer.
common::RgbaImage grab(const Session& s);
std::filesystem::path artefacts();
void save_png(const common::RgbaImage& img, const std::string& name);
// Share of pixels close to `rgb` in a rectangle of the picture.
double share_of(const common::RgbaImage& img, int x0, int y0, int x1, int y1, int r, int g, int b);

// Where the panel lies in an editor window of the given logical size.
struct PanelPlace {
  float s;
  float x0, y0;  // window point of the panel's origin
  float x(float u) const { return x0 + s * u; }
  float y(float v) const { return y0 + s * v; }
};
PanelPlace panel_place(float window_w, float window_h);

// Widths of the toolkit's proportional font, as the editor lays its texts out.
class Metrics {
 public:
  Metrics();
  float text(std::string_view t, float size = 13.0f) const;
  float button(std::string_view t) const { return text(t) + 2 * 4.0f; }  // the style's frame padding

 private:
  common::GuiContext ctx_;
};

std::vector<testhost::OutEvent> events_of(const testhost::HostLog& log, clap_id id);

// A fresh module, a host window and an empty APPDATA for each test.
class EditorE2e : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  Session& open_session();

  std::filesystem::path appdata_;
  std::unique_ptr<Module> module_;
  std::unique_ptr<Session> session_;
  HWND parent_ = nullptr;
};

}  // namespace e2e
