/*
 * Checks the keyboard-capture switch, the budget of focus retakes and the list of hooked windows,
 * which together decide whether the hook takes a key. That state outlives a single test, so the
 * fixture clears it before and after each one. The window handles are plain numbers cast to the
 * handle type, with no window behind them.
 */
#include "orrim/src/keys/capture.h"

#include <gtest/gtest.h>

namespace orrim {
namespace {

WindowHandle editor() { return reinterpret_cast<WindowHandle>(0x100); }
WindowHandle other_editor() { return reinterpret_cast<WindowHandle>(0x200); }
WindowHandle host_window() { return reinterpret_cast<WindowHandle>(0x300); }

class Capture : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  // Removes only the two editors because no test hooks the host window. A test that hooks another
  // handle has to add it here, or the entry reaches the next test.
  static void reset() {
    set_keyboard_capture(false);
    remove_hooked_window(editor());
    remove_hooked_window(other_editor());
  }
};

TEST_F(Capture, SwitchingOnRefillsTheBudgetOnlyFromOff) {
  set_keyboard_capture(true);
  EXPECT_EQ(retake_budget(), kRetakeBudget);
  ASSERT_TRUE(may_retake_focus(false));
  EXPECT_EQ(retake_budget(), kRetakeBudget - 1);
  set_keyboard_capture(true);  // already on: the frame's repeat does not refill
  EXPECT_EQ(retake_budget(), kRetakeBudget - 1);
}

TEST_F(Capture, FocusThiefGetsExactly32RetakesUntilAKeyIsForwarded) {
  add_hooked_window(editor());
  set_keyboard_capture(true);
  int retakes = 0;
  while (may_retake_focus(false)) ++retakes;
  // The loop ends because each granted retake lowers the budget by one. The 32 is written out so
  // that a changed kRetakeBudget fails here.
  EXPECT_EQ(retakes, 32);
  EXPECT_EQ(retake_budget(), 0u);
  EXPECT_FALSE(may_retake_focus(false));
  // A key the hook takes refills the budget, here from 0 to the full amount, so the next retake is
  // granted again.
  EXPECT_TRUE(hook_takes_key(0, editor()));
  EXPECT_EQ(retake_budget(), kRetakeBudget);
  EXPECT_TRUE(may_retake_focus(false));
}

TEST_F(Capture, NoRetakeWithFocusOrWithoutCapture) {
  set_keyboard_capture(true);
  // With the focus already held there is nothing to retake, and the refusal must not cost budget.
  EXPECT_FALSE(may_retake_focus(true));
  EXPECT_EQ(retake_budget(), kRetakeBudget);
  set_keyboard_capture(false);
  EXPECT_FALSE(may_retake_focus(false));
}

TEST_F(Capture, HookDecision) {
  add_hooked_window(editor());
  struct Case {
    const char* name;
    bool capture;
    int code;
    WindowHandle focus;
    bool takes;
  };
  // Code 0 is HC_ACTION. With HC_NOREMOVE (3) the message stays in the queue, so taking it would
  // handle the same key twice.
  const Case cases[] = {
      {"capture on, focus in the editor", true, 0, editor(), true},
      {"capture off passes every key", false, 0, editor(), false},
      {"HC_NOREMOVE passes", true, 3, editor(), false},
      {"focus in another window of the thread", true, 0, host_window(), false},
      {"no focus", true, 0, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_keyboard_capture(c.capture);
    EXPECT_EQ(hook_takes_key(c.code, c.focus), c.takes);
  }
}

TEST_F(Capture, ClosingOneEditorSwitchesCaptureOffForBoth) {
  add_hooked_window(editor());
  add_hooked_window(other_editor());
  set_keyboard_capture(true);
  // Unlike remove_hooked_window, this also switches off the capture that both editors share. The
  // other editor stays hooked but gets no keys until capture is on again.
  forget_hooked_window(editor());
  EXPECT_FALSE(keyboard_capture());
  EXPECT_FALSE(is_hooked_window(editor()));
  EXPECT_TRUE(is_hooked_window(other_editor()));
  EXPECT_FALSE(hook_takes_key(0, other_editor()));
  set_keyboard_capture(true);  // the open editor's next frame
  EXPECT_TRUE(hook_takes_key(0, other_editor()));
}

TEST_F(Capture, RemovingTakesEveryEntryOfTheWindow) {
  add_hooked_window(editor());
  add_hooked_window(editor());
  // With two entries for one window, removing just the first match would leave it hooked.
  remove_hooked_window(editor());
  EXPECT_FALSE(is_hooked_window(editor()));
}

}  // namespace
}  // namespace orrim
