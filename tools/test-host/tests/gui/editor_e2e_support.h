// Support of the editor's end-to-end tests: the built module's editor in a host window of the
// test host, driven with system input (SendInput), its frames read back through the capture
// extension and kept as PNG files in build artefacts.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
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
// Dispatches messages until `done`; false only when a bound that only a hang reaches passed.
// Messages of `marker` (posted to the thread itself) set `marker_seen` instead.
bool pump_until(const std::function<bool()>& done, UINT marker = 0, bool* marker_seen = nullptr);
// Dispatches what was posted to this thread before the call.
void pump_posted();

// Whether the host answers the plug-in's flush requests while it waits, as a host does while
// audio is stopped, or leaves them for the test to answer.
enum class Flushes { Left, Answered };

// The editor draws `n` more frames. Frames come on the window's timer, whose messages the
// thread gets only once no input is queued before them: input the system took before the call
// has reached the editor by the first, and the toolkit reads a press and its release in frames
// of their own.
void frames(Session& s, int n = 2, Flushes flushes = Flushes::Left);

HWND make_host_window();
HWND editor_child(HWND parent);
std::wstring class_of(HWND w);
// A class registered without an instance handle belongs to the process's module.
bool class_registered(const std::wstring& name);
// Whether the window's client area is `width` x `height`.
bool has_client_size(HWND w, std::uint32_t width, std::uint32_t height);

// Screen point of a logical point in the editor window (scale 1).
POINT screen_at(HWND child, float x, float y);
// Moves the pointer to `p` with the button change of `flags`, waits until the system shows
// it took the input (pointer there, buttons as sent), then for the editor's next frames.
void send_mouse(Session& s, DWORD flags, POINT p, Flushes flushes = Flushes::Left);
void click(Session& s, HWND child, float x, float y, bool right = false);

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
  float text(std::string_view t, float size = common::kDefaultTextPoints) const;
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
