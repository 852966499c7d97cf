// Fader drags through the window with system input while the host is not processing: the cap
// follows a held drag (the host flushes as the plug-in asks), a Shift drag moves a tenth as
// far, and a press near the cap grabs it without a jump.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "framework/src/clap/events.h"
#include "framework/src/param.h"
#include "pelm-v91/src/panel/fader_table.h"
#include "pelm-v91/src/panel/panel_model.h"
#include "tools/test-host/tests/gui/editor_e2e_support.h"

namespace {

using namespace e2e;

struct Band {
  std::string id;  // "l_band_1"
  float cx;        // slot centre, panel units
  pelm::FaderGeometry at_zero_db;
};

Band left_band(int n) {
  const std::string slot_id = "band_" + std::to_string(n);
  for (const pelm::FaderSlot& slot : pelm::LEFT_FADERS) {
    if (slot.id == slot_id) {
      const pelm::FaderGeometry g = pelm::fader_geometry(slot, 0.5f);
      return Band{"l_" + slot_id, g.cx, g};
    }
  }
  ADD_FAILURE() << "no slot " << slot_id;
  return Band{};
}

// The band's normalized value as the host last heard it.
double normalized(const Session& s, const Band& b) {
  return (s.value(fw::param_hash(b.id.c_str())).value_or(0) + 12) / 24;
}

class EditorDrag : public EditorE2e {
 protected:
  void open() {
    Session& s = open_session();
    ASSERT_TRUE(s.open_editor(parent_, 1.0));
    frames(s);
    child_ = editor_child(parent_);
    ASSERT_NE(child_, nullptr);
  }
  // System input with the host flushing whenever asked.
  void input(DWORD flags, POINT p) { send_mouse(*session_, flags, p, Flushes::Answered); }
  // Presses at panel point (x, y), moves up by each of `rise` (points, from the press) and
  // releases where the last one ended, with system input.
  void drag(float x, float y, std::initializer_list<int> rise) {
    const POINT p = screen_at(child_, place_.x(x), place_.y(y));
    input(0, p);
    input(MOUSEEVENTF_LEFTDOWN, p);
    int last = 0;
    for (int r : rise) {
      input(0, POINT{p.x, p.y - r});
      last = r;
    }
    input(MOUSEEVENTF_LEFTUP, POINT{p.x, p.y - last});
  }
  // The same drag as window messages with Shift held in their key flags. (Under Wine on a
  // virtual X display, pointer input made with SendInput does not carry a Shift pressed with
  // SendInput.)
  void shift_drag(float x, float y, std::initializer_list<int> rise) {
    const POINT c{std::lround(place_.x(x)), std::lround(place_.y(y))};
    // A posted message comes out before the timer's, so the next frames follow it.
    const auto post = [&](UINT msg, WPARAM keys, int r) {
      ASSERT_TRUE(PostMessageW(child_, msg, keys, MAKELPARAM(c.x, c.y - r)));
      frames(*session_, 2, Flushes::Answered);
    };
    post(WM_MOUSEMOVE, MK_SHIFT, 0);
    post(WM_LBUTTONDOWN, MK_SHIFT | MK_LBUTTON, 0);
    int last = 0;
    for (int r : rise) {
      post(WM_MOUSEMOVE, MK_SHIFT | MK_LBUTTON, r);
      last = r;
    }
    post(WM_LBUTTONUP, MK_SHIFT, last);
  }

  HWND child_ = nullptr;
  const PanelPlace place_ = panel_place(1315, 250);
};

TEST_F(EditorDrag, AHeldDragMovesTheCapBeforeRelease) {
  open();
  Session& s = *session_;
  const Band b = left_band(1);
  const POINT p = screen_at(child_, place_.x(b.cx), place_.y(b.at_zero_db.cy));
  input(0, p);
  input(MOUSEEVENTF_LEFTDOWN, p);
  for (int k = 1; k <= 12; ++k) input(0, POINT{p.x, p.y - 5 * k});
  // Still held: the host has been asked to flush and has the drag's values.
  EXPECT_GT(s.log().flush_requests.load(), 0);
  const auto held = events_of(s.log(), fw::param_hash(b.id.c_str()));
  ASSERT_GE(held.size(), 2u);
  EXPECT_EQ(held.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
  EXPECT_EQ(held.back().type, CLAP_EVENT_PARAM_VALUE);
  const double v = normalized(s, b);
  EXPECT_NEAR(v, 0.5 + 60.0 / (33.0 * place_.s), 1.0 / (33.0 * place_.s)) << "60 points up";

  const common::RgbaImage img = grab(s);
  save_png(img, "drag-held.png");
  const auto px = [&](float u, float w) { return img.at(std::lround(place_.x(u)), std::lround(place_.y(w))); };
  const float cy = b.at_zero_db.bottom - b.at_zero_db.travel * static_cast<float>(v);
  const std::uint8_t* cap = px(b.cx, cy - 0.75f);
  EXPECT_GT(cap[0], 200) << "the cap stands where the drag has taken it " << place_.x(b.cx) << ","
                         << place_.y(cy - 0.75f) << " v " << v;
  const std::uint8_t* old = px(b.cx, b.at_zero_db.cy - 0.75f);
  EXPECT_LT(old[0], 120) << "and no longer at 0 dB";

  input(MOUSEEVENTF_LEFTUP, POINT{p.x, p.y - 60});
  EXPECT_EQ(events_of(s.log(), fw::param_hash(b.id.c_str())).back().type, CLAP_EVENT_PARAM_GESTURE_END);
}

TEST_F(EditorDrag, ShiftMovesATenthAndAPressNearTheCapGrabsIt) {
  open();
  Session& s = *session_;
  const float per_point = 1.0f / (33.0f * place_.s);
  // 7 points up passes the toolkit's drag threshold of 6; 10 points in all.
  const Band plain = left_band(1);
  drag(plain.cx, plain.at_zero_db.cy, {7, 10});
  const double moved = normalized(s, plain) - 0.5;
  EXPECT_NEAR(moved, 10 * per_point, per_point) << "a plain drag follows the pointer";

  const Band fine = left_band(3);
  shift_drag(fine.cx, fine.at_zero_db.cy, {7, 10});
  const double fine_moved = normalized(s, fine) - 0.5;
  EXPECT_NEAR(fine_moved, moved / 10, 0.1 * per_point) << "Shift: a tenth, within a pixel's worth";

  // Half a unit above the cap (panel y 29.0 with the cap at 29.5): grabbed where it is.
  const Band grab_band = left_band(5);
  drag(grab_band.cx, 29.0f, {7, 10});
  EXPECT_NEAR(normalized(s, grab_band) - 0.5, 10 * per_point, per_point) << "no jump to the press";
  std::printf("10 points up: plain %+.3f dB, Shift %+.3f dB, from panel y 29.0 %+.3f dB\n", 24 * moved, 24 * fine_moved,
              24 * (normalized(s, grab_band) - 0.5));
  save_png(grab(s), "drag-fine-and-grab.png");
}

}  // namespace
