// The built module's editor in a host window of the test host, driven with system input:
// a fader drag, a factory preset, save and delete of a user preset, the SCALE menu; each step's
// picture is read back from the screen into build artefacts. Then ten openings and closings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/src/clap/events.h"
#include "framework/src/clap/ext.h"
#include "framework/src/gui_adapter.h"
#include "framework/src/param.h"
#include "pelm-v91/src/panel/fader_table.h"
#include "pelm-v91/src/panel/panel_model.h"
#include "pelm-v91/src/panel/panel_skin.h"
#include "plugins/pelm-v91/src/editor/context_menu.h"
#include "plugins/pelm-v91/src/editor/editor_frame.h"
#include "tools/test-host/tests/gui/editor_e2e_support.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

// Opens the editor and waits for its first drawn frame: milliseconds from the open call to the
// moment that frame was read back, or a negative value when none came.
double open_to_first_frame_ms(Session& s, HWND parent) {
  const double t0 = now_ms();
  if (!s.open_editor(parent, 1.0)) return -1.0;
  const auto* ext = static_cast<const fw::fw_plugin_editor_capture_t*>(s.extension(fw::kExtEditorCapture));
  if (ext == nullptr) return -1.0;
  double at = -1.0;
  const auto sink = [](void* ctx, std::uint32_t, std::uint32_t, const std::uint8_t*) {
    *static_cast<double*>(ctx) = now_ms();
  };
  if (!ext->capture_next_frame(s.plugin(), &at, sink)) return -1.0;
  if (!pump_until([&] { return at >= 0.0; })) return -1.0;
  return at - t0;
}

TEST_F(EditorE2e, FaderPresetSaveDeleteAndScale) {
  Session& s = open_session();
  ASSERT_TRUE(s.open_editor(parent_, 1.0));
  EXPECT_EQ(s.editor_size(), (std::pair<std::uint32_t, std::uint32_t>{1315, 250}));
  frames(s);
  HWND child = editor_child(parent_);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(class_of(child).rfind(L"Orrim-", 0), 0u);
  RECT cr;
  GetClientRect(child, &cr);
  EXPECT_EQ(cr.right, 1315);
  EXPECT_EQ(cr.bottom, 250);
  common::RgbaImage img = grab(s);
  save_png(img, "01-open.png");
  // The top bar's fill and the photograph below it.
  EXPECT_GT(share_of(img, 1000, 2, 1300, 26, 38, 40, 44), 0.9);
  EXPECT_LT(share_of(img, 0, 40, 1315, 240, 20, 21, 21), 0.5);

  // 1. Drag the left board's first band fader up by 60 points.
  const Metrics m;
  const pelm::FaderTable& table = pelm::LEFT_FADERS;
  std::size_t slot = 0;
  while (slot < table.size() && table[slot].id != "band_1") ++slot;
  ASSERT_LT(slot, table.size());
  const plugin::PanelFit fit = plugin::fit_panel(1315, 220);
  const pelm::FaderGeometry g = pelm::fader_geometry(table[slot], 0.5f);
  const float cx = fit.offset.x + fit.s * g.cx, cy = plugin::kTopBarHeight + fit.offset.y + fit.s * g.cy;
  const POINT start = screen_at(child, cx, cy);
  send_mouse(s, 0, start);
  send_mouse(s, MOUSEEVENTF_LEFTDOWN, start);
  for (int k = 1; k <= 12; ++k) send_mouse(s, 0, POINT{start.x, start.y - 5 * k});
  send_mouse(s, MOUSEEVENTF_LEFTUP, POINT{start.x, start.y - 60});
  EXPECT_TRUE(s.flush_if_requested()) << "gestures outside processing ask for a flush";
  const clap_id band1 = fw::param_hash("l_band_1");
  const auto ev = events_of(s.log(), band1);
  ASSERT_GE(ev.size(), 3u);
  EXPECT_EQ(ev.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
  EXPECT_EQ(ev[1].type, CLAP_EVENT_PARAM_VALUE);
  EXPECT_EQ(ev.back().type, CLAP_EVENT_PARAM_GESTURE_END);
  const auto v = s.value(band1);
  ASSERT_TRUE(v);
  EXPECT_GT(*v, 1.0) << "dragged up: a boost";
  img = grab(s);
  save_png(img, "02-fader.png");

  // 2. "▶" twice: Init, then the first factory preset, Air.
  const float bar_y = plugin::kTopBarHeight / 2;
  const float prev_x = 8 + 90 + 8 + 230 + 8;
  const float next_x = prev_x + m.button("\xE2\x97\x80") + 8;
  click(s, child, next_x + m.button("\xE2\x96\xB6") / 2, bar_y);
  click(s, child, next_x + m.button("\xE2\x96\xB6") / 2, bar_y);
  s.flush_if_requested();
  EXPECT_NEAR(s.value(fw::param_hash("l_band_26")).value_or(-99), 1.5, 1e-5);
  EXPECT_NEAR(s.value(fw::param_hash("r_band_28")).value_or(-99), 3.5, 1e-5);
  EXPECT_NEAR(s.value(band1).value_or(-99), 0.0, 1e-5) << "a factory preset returns the other bands to Init";
  img = grab(s);
  save_png(img, "03-preset-air.png");

  // 3. "Save as…" proposes Air in Mastering; OK writes the user preset.
  const float save_x = next_x + m.button("\xE2\x96\xB6") + 8 + 8;
  const float save_as_x = save_x + m.button("Save") + 8;
  const float delete_x = save_as_x + m.button("Save as\xE2\x80\xA6") + 8;
  click(s, child, save_as_x + m.button("Save as\xE2\x80\xA6") / 2, bar_y);
  img = grab(s);
  save_png(img, "04-save-as-form.png");
  const float ok_x = 8 + m.text("Name") + 8 + 200 + 8 + m.text("Category") + 8 + 110 + 8 + 24 + 8;
  click(s, child, ok_x + m.button("OK") / 2, bar_y);
  const fs::path saved = appdata_ / "DROVEN" / "PELM-V91" / "presets" / "Mastering" / "Air.json";
  EXPECT_TRUE(pump_until([&] { return fs::exists(saved); })) << "the preset was never written";
  img = grab(s);
  save_png(img, "05-saved.png");

  // 4. Delete, confirmed by the second click.
  click(s, child, delete_x + m.button("Delete") / 2, bar_y);
  EXPECT_TRUE(fs::exists(saved)) << "the first click only asks";
  click(s, child, delete_x + m.button("Delete") / 2, bar_y);
  EXPECT_TRUE(pump_until([&] { return !fs::exists(saved); })) << "the preset was never deleted";
  img = grab(s);
  save_png(img, "06-deleted.png");

  // 5. Right click on the photograph, then SCALE "80": the host is asked for 1052 x 206.
  const ImVec2 menu_at(657, 40);
  click(s, child, menu_at.x, menu_at.y, true);
  img = grab(s);
  save_png(img, "07-menu.png");
  plugin::EqParams fresh;
  const plugin::ContextMenu menu = plugin::build_context_menu(fresh, false, 1315);
  const plugin::MenuLayout l = plugin::menu_layout(menu, ImVec2(0, 0), ImVec2(1315, 250), menu_at,
                                                   [&](std::string_view t, float size) { return m.text(t, size); });
  EXPECT_GT(share_of(img, static_cast<int>(l.pos.x) + 4, static_cast<int>(l.pos.y) + 4,
                     static_cast<int>(l.pos.x + l.size.x) - 4, static_cast<int>(l.row_top[1]) - 2, 27, 27, 28),
            0.3)
      << "the menu's background where the layout puts it";
  const plugin::ItemRect eighty = l.items[0][0];
  click(s, child, (eighty.min.x + eighty.max.x) / 2, (eighty.min.y + eighty.max.y) / 2);
  EXPECT_TRUE(pump_until([&] { return !s.log().resize_requests.empty() && has_client_size(child, 1052, 206); }))
      << "the window never took the new size";
  ASSERT_FALSE(s.log().resize_requests.empty());
  EXPECT_EQ(s.log().resize_requests.back(), (std::pair<std::uint32_t, std::uint32_t>{1052, 206}));
  EXPECT_EQ(s.editor_size(), (std::pair<std::uint32_t, std::uint32_t>{1052, 206}));
  GetClientRect(child, &cr);
  EXPECT_EQ(cr.right, 1052);
  EXPECT_EQ(cr.bottom, 206);
  img = grab(s);
  save_png(img, "08-scale-80.png");

  s.close_editor();
  EXPECT_FALSE(IsWindow(child));
}

// The box's 1-point border rgb(58,63,67) along a row or a column of the read-back: the first and
// last places it crosses, or -1.
std::pair<int, int> border_span(const common::RgbaImage& img, bool along_row, int at) {
  const int n = along_row ? static_cast<int>(img.width) : static_cast<int>(img.height);
  int first = -1, last = -1;
  for (int k = 0; k < n; ++k) {
    const std::uint8_t* p = along_row ? img.at(k, at) : img.at(at, k);
    if (std::abs(p[0] - 58) <= 2 && std::abs(p[1] - 63) <= 2 && std::abs(p[2] - 67) <= 2) {
      if (first < 0) first = k;
      last = k;
    }
  }
  return {first, last};
}

TEST_F(EditorE2e, AboutBoxFitsAt100And80Percent) {
  Session& s = open_session();
  ASSERT_TRUE(s.open_editor(parent_, 1.0));
  frames(s);
  HWND child = editor_child(parent_);
  ASSERT_NE(child, nullptr);
  const PanelPlace place = panel_place(1315, 250);
  const pelm::PanelLayout& l = pelm::LEFT_LAYOUT;
  click(s, child, place.x(l.logo_pos.x + l.logo_size.x / 2), place.y(l.logo_pos.y + l.logo_size.y / 2));
  send_mouse(s, 0, screen_at(child, 5, 240));
  const auto* gui = static_cast<const clap_plugin_gui_t*>(s.extension(CLAP_EXT_GUI));
  struct Size {
    const char* name;
    std::uint32_t w, h;
  };
  for (const Size z : {Size{"100", 1315, 250}, Size{"80", 1052, 206}}) {
    SCOPED_TRACE(z.name);
    ASSERT_TRUE(gui->set_size(s.plugin(), z.w, z.h));
    ASSERT_TRUE(pump_until([&] { return has_client_size(child, z.w, z.h); })) << "the window never took the size";
    frames(s);
    const common::RgbaImage img = grab(s);
    save_png(img, std::string("about-") + z.name + ".png");
    // Box 540 points of content and the window margins wide, its left edge 270 points left of
    // the middle, its top 6 points down; all four borders inside the window.
    const int left = static_cast<int>(z.w) / 2 - 270;
    const auto [top, bottom] = border_span(img, false, left + 100);
    const auto [l0, r0] = border_span(img, true, top + 40);
    EXPECT_EQ(top, 6);
    EXPECT_GT(bottom, top + 150);
    EXPECT_LT(bottom, static_cast<int>(z.h)) << "the bottom border shows";
    EXPECT_EQ(l0, left);
    EXPECT_EQ(r0 - l0 + 1, 540 + 2 * 8) << "no scrollbar widens it";
  }
}

TEST_F(EditorE2e, TenOpeningsLeaveNothingBehind) {
  Session& s = open_session();
  // The GL driver starts threads of its own on the first contexts of the process and keeps
  // them; every later opening must leave the count where the first one left it.
  std::vector<std::wstring> classes;
  std::vector<int> threads;
  std::vector<double> first_frame_ms;
  for (int k = 0; k < 10; ++k) {
    SCOPED_TRACE(k);
    first_frame_ms.push_back(open_to_first_frame_ms(s, parent_));
    ASSERT_GE(first_frame_ms.back(), 0.0) << "opened and drew a first frame";
    HWND child = editor_child(parent_);
    ASSERT_NE(child, nullptr);
    classes.push_back(class_of(child));
    EXPECT_TRUE(class_registered(classes.back()));
    s.close_editor();
    EXPECT_FALSE(IsWindow(child)) << "closed before destroy returned";
    EXPECT_FALSE(class_registered(classes.back())) << "its class went with it";
    pump_posted();
    // Threads of a closed window end on their own: a count above the first closing's waits.
    if (threads.size() >= 2) (void)pump_until([&] { return testhost::thread_count() <= threads[1]; });
    threads.push_back(testhost::thread_count());
  }
  EXPECT_EQ(editor_child(parent_), nullptr);
  for (std::size_t a = 0; a < classes.size(); ++a)
    for (std::size_t b = a + 1; b < classes.size(); ++b) EXPECT_NE(classes[a], classes[b]);
  std::string counts;
  for (const int n : threads) counts += std::to_string(n) + " ";
  std::printf("threads after each closing: %s\n", counts.c_str());
  // A logged figure, not a check: the first opening also starts the GL driver.
  std::vector<double> later(first_frame_ms.begin() + 1, first_frame_ms.end());
  std::sort(later.begin(), later.end());
  std::printf("open_editor to first drawn frame: first opening %.0f ms; openings 2-10 median %.0f ms (%.0f-%.0f)\n",
              first_frame_ms.front(), later[later.size() / 2], later.front(), later.back());
  for (std::size_t k = 2; k < threads.size(); ++k) EXPECT_EQ(threads[k], threads[1]) << "closing " << k;
}

}  // namespace
