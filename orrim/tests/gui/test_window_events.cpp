/*
 * Feeds window messages to an editor window and checks the events, frames and sizes that come out.
 * Most input is sent with SendMessageW, which runs the window procedure before returning, so
 * results can be read from the Record at once. Frames and resizes asked for in a frame depend on
 * the message loop, so those tests pump until they appear. WindowEvents opens at a fixed host
 * scale of 2, where logical values are half the physical ones. SystemScale opens with and without
 * a host scale to compare how a DPI change is handled.
 */
#include <windows.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>

#include "orrim/src/keys/capture.h"
#include "orrim/src/win/keyhook.h"
#include "orrim/tests/gui/gui_support.h"

namespace orrim::testing {
namespace {

// Packs x into the low word and y into the high word, as mouse messages carry them. The 16-bit
// casts keep a negative x from spreading its sign over y: for (-20, -4) the words are 0xFFEC and
// 0xFFFC.
LPARAM point(int x, int y) {
  return static_cast<LPARAM>((static_cast<std::uint16_t>(y) << 16) | static_cast<std::uint16_t>(x));
}

// The signed wheel distance sits in the high word and the key flags in the low word. For -120 the
// high word is 0xFF88, which must be read back as signed.
WPARAM wheel(short units, WORD keys = 0) {
  return static_cast<WPARAM>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(units)) << 16) | keys);
}

class WindowEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    set_keyboard_capture(false);
    parent_ = make_parent();
    s_ = spawn(parent_, 400, 300, 2.0);
    ASSERT_TRUE(s_->handle.ok()) << s_->handle.error();
    hwnd_ = s_->hwnd();
    // Borrowed from s_, so it must not be used once s_ is reset.
    rec_ = s_->record.get();
  }
  void TearDown() override {
    s_.reset();
    DestroyWindow(parent_);
  }
  HWND parent_ = nullptr;
  std::unique_ptr<Spawned> s_;
  HWND hwnd_ = nullptr;
  Record* rec_ = nullptr;
};

TEST_F(WindowEvents, HostScaleTwoOpensAtDoubleSizeAndReportsLogicalPositions) {
  RECT r{};
  GetClientRect(hwnd_, &r);
  EXPECT_EQ(r.right, 800);
  EXPECT_EQ(r.bottom, 600);
  EXPECT_TRUE(s_->open->load());

  // Client pixels are divided by the scale of 2: (200, 100) is reported as (100, 50), and the (1,
  // 3) below as (0.5, 1.5).
  SendMessageW(hwnd_, WM_MOUSEMOVE, MK_SHIFT, point(200, 100));
  SendMessageW(hwnd_, WM_MOUSEMOVE, 0, point(-20, -4));  // during capture: left of and above
  SendMessageW(hwnd_, WM_MOUSELEAVE, 0, 0);
  SendMessageW(hwnd_, WM_MOUSEMOVE, 0, point(1, 3));

  // The first move and the one after the leave each bring an Enter; the move to (-20, -4) brings
  // none, as the pointer has not left yet.
  ASSERT_EQ(rec_->mouse<mouse::Enter>().size(), 2u);
  ASSERT_EQ(rec_->mouse<mouse::Leave>().size(), 1u);
  const auto moves = rec_->mouse<mouse::Move>();
  ASSERT_EQ(moves.size(), 3u);
  EXPECT_EQ(moves[0].position, (Position{100.0, 50.0}));
  EXPECT_TRUE(moves[0].modifiers.has(Modifier::Shift));
  EXPECT_EQ(moves[1].position, (Position{-10.0, -2.0}));
  EXPECT_FALSE(moves[1].modifiers.has(Modifier::Shift));
  EXPECT_EQ(moves[2].position, (Position{0.5, 1.5}));
  // Enter comes before the first move, and again after the leave.
  ASSERT_TRUE(std::holds_alternative<MouseEvent>(rec_->events[0].kind));
  EXPECT_TRUE(std::holds_alternative<mouse::Enter>(std::get<MouseEvent>(rec_->events[0].kind)));
}

TEST_F(WindowEvents, WheelStepsInLines) {
  struct Case {
    UINT message;
    short units;
    Delta want;
  };
  const Case cases[] = {
      {WM_MOUSEWHEEL, 120, {0.0f, 1.0f}},
      {WM_MOUSEWHEEL, 30, {0.0f, 0.25f}},
      {WM_MOUSEWHEEL, -120, {0.0f, -1.0f}},
      {WM_MOUSEHWHEEL, 30, {0.25f, 0.0f}},
  };
  // One wheel notch is 120 units and counts as one line, so 30 units give 0.25.
  for (const Case& c : cases) SendMessageW(hwnd_, c.message, wheel(c.units, MK_CONTROL), point(10, 10));
  const auto wheels = rec_->mouse<mouse::Wheel>();
  ASSERT_EQ(wheels.size(), std::size(cases));
  // The messages were handled one after another, so the events line up with the cases by index.
  for (std::size_t i = 0; i < wheels.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(wheels[i].delta, cases[i].want);
    EXPECT_TRUE(wheels[i].modifiers.has(Modifier::Control));
  }
}

TEST_F(WindowEvents, MouseCapturedFromFirstPressToLastRelease) {
  // Moves the focus off the editor first, or the focus check after the click would prove nothing.
  SetFocus(parent_);
  ASSERT_NE(GetFocus(), hwnd_);
  SendMessageW(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, point(10, 10));
  EXPECT_EQ(GetCapture(), hwnd_);
  EXPECT_EQ(GetFocus(), hwnd_);  // a click takes the keyboard focus
  // The held buttons are counted: left, right and the extra one make 3, and the releases take it
  // through 2 and 1 to 0. The capture ends only at 0, whichever button went down first.
  SendMessageW(hwnd_, WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, point(10, 10));
  SendMessageW(hwnd_, WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON2), point(10, 10));
  SendMessageW(hwnd_, WM_LBUTTONUP, 0, point(10, 10));
  EXPECT_EQ(GetCapture(), hwnd_);
  SendMessageW(hwnd_, WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON2), point(10, 10));
  EXPECT_EQ(GetCapture(), hwnd_);
  SendMessageW(hwnd_, WM_RBUTTONUP, 0, point(10, 10));
  EXPECT_EQ(GetCapture(), nullptr);

  // A release without a press keeps the count at zero and lets go of the capture.
  SetCapture(hwnd_);
  SendMessageW(hwnd_, WM_MBUTTONUP, 0, point(10, 10));
  EXPECT_EQ(GetCapture(), nullptr);
  // Had the stray release taken the count to -1, this press would bring it only to 0 and not to 1.
  SendMessageW(hwnd_, WM_MBUTTONDOWN, MK_MBUTTON, point(10, 10));
  EXPECT_EQ(GetCapture(), hwnd_);
  SendMessageW(hwnd_, WM_MBUTTONUP, 0, point(10, 10));
  EXPECT_EQ(GetCapture(), nullptr);

  // An extra button that is neither XBUTTON1 nor XBUTTON2 gives nothing.
  SendMessageW(hwnd_, WM_XBUTTONDOWN, MAKEWPARAM(0, 3), point(10, 10));
  EXPECT_EQ(GetCapture(), nullptr);

  const auto presses = rec_->mouse<mouse::Press>();
  const auto releases = rec_->mouse<mouse::Release>();
  ASSERT_EQ(presses.size(), 4u);
  // One more release than presses: the stray middle release is still reported as an event. The
  // order is left, forward, right, middle, middle.
  ASSERT_EQ(releases.size(), 5u);
  EXPECT_EQ(presses[0].button, MouseButton::Left);
  EXPECT_EQ(presses[1].button, MouseButton::Right);
  EXPECT_EQ(presses[2].button, MouseButton::Forward);
  EXPECT_EQ(presses[3].button, MouseButton::Middle);
  EXPECT_EQ(releases[1].button, MouseButton::Forward);
}

TEST_F(WindowEvents, SizeMessageWithTheStoredSizeSendsNoResize) {
  // 800x600 is the physical size the window opened with, so this message changes nothing.
  SendMessageW(hwnd_, WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 600));
  EXPECT_TRUE(rec_->resizes().empty());
  SendMessageW(hwnd_, WM_SIZE, SIZE_RESTORED, MAKELPARAM(1000, 500));
  const auto r = rec_->resizes();
  ASSERT_EQ(r.size(), 1u);
  // The event carries logical sizes: 1000 / 2 = 500 and 500 / 2 = 250.
  EXPECT_EQ(r[0].logical_width, 500.0);
  EXPECT_EQ(r[0].logical_height, 250.0);
  EXPECT_EQ(r[0].scale, 2.0);
}

TEST_F(WindowEvents, ResizesRequestedInAFrameRunAfterItInOrder) {
  // Two requests in one frame show that both are kept and run in order, rather than the last
  // replacing the first. In pixels they are 600x400 and 701x500, as 350.25 * 2 = 700.5 rounds up.
  rec_->on_frame = [](ShellWindow& w) {
    w.resize_window(300, 200);
    w.resize_window(350.25, 250);
  };
  ASSERT_TRUE(pump_until([&] { return std::count(rec_->log.begin(), rec_->log.end(), "resized 701x500") > 0; }))
      << "the second resize never came";
  pump_posted();
  // A resize run inside the frame callback would call the handler again before that call had
  // returned.
  EXPECT_FALSE(rec_->event_during_frame);
  std::vector<std::string> after;
  const auto first = std::find(rec_->log.begin(), rec_->log.end(), "frame");
  ASSERT_NE(first, rec_->log.end());
  // Later frames may be logged while the loop is pumped, so they are skipped and only the order of
  // the resizes is compared.
  for (auto it = first + 1; it != rec_->log.end(); ++it) {
    if (*it != "frame") after.push_back(*it);
  }
  const std::vector<std::string> want = {"resized 600x400", "resized 701x500"};
  EXPECT_EQ(after, want);
  EXPECT_EQ(*(first + 1), "resized 600x400");  // straight after the frame that asked
  RECT r{};
  GetClientRect(hwnd_, &r);
  EXPECT_EQ(r.right, 701);
  EXPECT_EQ(r.bottom, 500);
}

// Frames come from the window's frame timer (kFrameTimerMs, 15 ms) and only from it. The
// intervals measured are printed, not asserted: on a busy machine timers come late.
TEST_F(WindowEvents, FramesComeFromTheFrameTimer) {
  ASSERT_TRUE(pump_until([&] { return rec_->frame_ms.size() >= 10; })) << "fewer than ten frames ever came";
  const auto& t = rec_->frame_ms;
  std::vector<double> gaps;
  // Ten frames or more give at least nine gaps, so the median, front and back below have elements
  // to read.
  for (std::size_t i = 1; i < t.size(); ++i) gaps.push_back(t[i] - t[i - 1]);
  std::sort(gaps.begin(), gaps.end());
  std::printf("frame intervals over %zu frames: median %.2f ms (%.2f .. %.2f), timer %u ms\n", t.size(),
              gaps[gaps.size() / 2], gaps.front(), gaps.back(), kFrameTimerMs);
  // Timers other than the frame timer give no frame.
  const int before = rec_->frames;
  SendMessageW(hwnd_, WM_TIMER, 7, 0);
  EXPECT_EQ(rec_->frames, before);
  SendMessageW(hwnd_, WM_TIMER, kFrameTimerId, 0);
  EXPECT_EQ(rec_->frames, before + 1);
}

TEST_F(WindowEvents, CursorKindIsShownInTheClientArea) {
  rec_->on_frame = [](ShellWindow& w) { w.set_cursor(CursorKind::Text); };
  // The callback is emptied once a frame has used it, which shows that set_cursor has been called.
  ASSERT_TRUE(pump_until([&] { return !rec_->on_frame; })) << "no frame came";
  // TRUE says the message was handled, which stops further processing from setting another cursor.
  // The low word of lParam is the hit test, here the client area.
  EXPECT_EQ(SendMessageW(hwnd_, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd_), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
            TRUE);
  // System cursors loaded with a null instance are shared, so the same cursor compares equal as a
  // handle.
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, MAKEINTRESOURCEW(32513)));
}

TEST_F(WindowEvents, CharWhileCaptureIsOnIsDropped) {
  set_keyboard_capture(true);
  // In the lParam of WM_CHAR the low word is the repeat count and bits 16 to 23 are the scan code,
  // here 1 and 0x2D.
  SendMessageW(hwnd_, WM_CHAR, 'x', 0x002D0001);
  EXPECT_TRUE(rec_->keys().empty());
  set_keyboard_capture(false);
  SendMessageW(hwnd_, WM_CHAR, 'x', 0x002D0001);
  // Exactly one event: the character sent under capture was discarded, not held back until capture
  // went off.
  ASSERT_EQ(rec_->keys().size(), 1u);
  EXPECT_EQ(rec_->keys()[0].key, Key(std::string("x")));
  EXPECT_EQ(rec_->keys()[0].code, Code::KeyX);
}

class SystemScale : public ::testing::Test {
 protected:
  void SetUp() override { parent_ = make_parent(); }
  void TearDown() override { DestroyWindow(parent_); }
  HWND parent_ = nullptr;
};

TEST_F(SystemScale, DpiChangeRescalesAndResizes) {
  // With no host scale the window follows the system DPI. The sizes below equal the logical ones,
  // so the test expects to start at a scale of 1, which is 96 DPI.
  auto s = spawn(parent_, 1315, 250, std::nullopt);
  ASSERT_TRUE(s->handle.ok()) << s->handle.error();
  RECT r{};
  GetClientRect(s->hwnd(), &r);
  EXPECT_EQ(r.right, 1315);
  EXPECT_EQ(r.bottom, 250);
  // 144 / 96 = 1.5, and 1315 * 1.5 = 1972.5 rounds up to 1973, while 250 * 1.5 is exactly 375. The
  // window must take on this suggested size.
  RECT suggested{0, 0, 1973, 375};
  SendMessageW(s->hwnd(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  GetClientRect(s->hwnd(), &r);
  EXPECT_EQ(r.right, 1973);
  EXPECT_EQ(r.bottom, 375);
  const auto rs = s->record->resizes();
  // Only the last resize is compared, so the number of resize events on the way is left open.
  ASSERT_FALSE(rs.empty());
  EXPECT_EQ(rs.back().scale, 1.5);
  EXPECT_EQ(rs.back().physical_width, 1973u);
  EXPECT_EQ(rs.back().physical_height, 375u);
  // The width stays the whole 1315 that was asked for, although 1973 / 1.5 would give about
  // 1315.33.
  EXPECT_EQ(rs.back().logical_width, 1315.0);
}

TEST_F(SystemScale, HostFactorOpensScaledAndIgnoresDpiChanges) {
  auto s = spawn(parent_, 1315, 250, 1.25);
  ASSERT_TRUE(s->handle.ok()) << s->handle.error();
  RECT r{};
  GetClientRect(s->hwnd(), &r);
  // 1315 * 1.25 = 1643.75 becomes 1644, and 250 * 1.25 = 312.5 becomes 313: halves round up.
  EXPECT_EQ(r.right, 1644);
  EXPECT_EQ(r.bottom, 313);
  RECT suggested{0, 0, 1973, 375};
  SendMessageW(s->hwnd(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  GetClientRect(s->hwnd(), &r);
  EXPECT_EQ(r.right, 1644);
  // A scale given by the host wins over the system's: the suggested size is not taken and the
  // handler hears of no resize.
  EXPECT_TRUE(s->record->resizes().empty());
}

}  // namespace
}  // namespace orrim::testing
