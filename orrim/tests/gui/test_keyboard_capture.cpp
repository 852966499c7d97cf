/*
 * Sends keystrokes to a focused editor window and checks who receives them with keyboard capture
 * on and off. The typed helper sends the keys, pumps messages until the releases have turned up,
 * and returns the editor's events, while the key messages met by the host's loop are gathered in a
 * separate list. Comparing the two shows whether a key bypassed the host, took the normal path or
 * went to another window. Capture is a global switch, so SetUp and TearDown both turn it off. The
 * last test counts how often the editor takes back a stolen focus.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "orrim/src/keys/capture.h"
#include "orrim/tests/gui/gui_support.h"

namespace orrim::testing {
namespace {

class KeyboardCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    set_keyboard_capture(false);
    parent_ = make_parent();
    s_ = spawn(parent_, 400, 300, 1.0);
    ASSERT_TRUE(s_->handle.ok()) << s_->handle.error();
    hwnd_ = s_->hwnd();
    // Keyboard input goes to the focus window of the foreground thread, so the host must be in
    // front as well as the editor focused.
    SetForegroundWindow(host_window());
    SetFocus(hwnd_);
    pump_posted();
    // Without the focus the results would say nothing about capture, so setup stops here.
    ASSERT_EQ(GetFocus(), hwnd_);
    // Drops what opening and focusing recorded, so that tests start from an empty list.
    s_->record->events.clear();
  }
  void TearDown() override {
    set_keyboard_capture(false);
    // The editor goes before its parent, because destroying the parent would destroy the child
    // window with it.
    s_.reset();
    DestroyWindow(parent_);
  }
  // Sends `keys` and dispatches until every key release has reached the editor or the host's
  // loop, then what was posted meanwhile.
  std::vector<KeyEvent> typed(const std::vector<std::pair<WORD, bool>>& keys, std::vector<SeenKey>* seen) {
    s_->record->events.clear();
    seen->clear();
    // Releases are counted because they end a keystroke: shift_a has four entries and two
    // releases, so the wait ends at two.
    const auto releases = static_cast<std::size_t>(
        std::count_if(keys.begin(), keys.end(), [](const std::pair<WORD, bool>& k) { return !k.second; }));
    send_keys(keys);
    const auto arrived = [&] {
      const auto editor = s_->record->keys();
      const auto up_in_editor = std::count_if(editor.begin(), editor.end(),
                                              [](const KeyEvent& k) { return k.state == KeyState::Up; });
      // Releases made while Alt is held arrive as WM_SYSKEYUP, so both messages count.
      const auto up_in_loop = std::count_if(seen->begin(), seen->end(), [](const SeenKey& k) {
        return k.message == WM_KEYUP || k.message == WM_SYSKEYUP;
      });
      // The larger count is used, not the sum: without capture one release shows up in the loop
      // and again in the editor, and a sum would end the wait halfway.
      return static_cast<std::size_t>(std::max(up_in_editor, up_in_loop)) >= releases;
    };
    // EXPECT and not ASSERT, since ASSERT can only be used in a function returning void.
    EXPECT_TRUE(pump_until(arrived, seen)) << "the keys never arrived";
    pump_posted(seen);
    return s_->record->keys();
  }
  HWND parent_ = nullptr;
  std::unique_ptr<Spawned> s_;
  HWND hwnd_ = nullptr;
};

std::vector<std::pair<WORD, bool>> shift_a() {
  return {{VK_SHIFT, true}, {'A', true}, {'A', false}, {VK_SHIFT, false}};
}

TEST_F(KeyboardCapture, CapturedKeysGoStraightToTheEditorAndTheHostNeverSeesThem) {
  set_keyboard_capture(true);
  std::vector<SeenKey> seen;
  const auto keys = typed(shift_a(), &seen);
  EXPECT_TRUE(seen.empty()) << "the host's loop got " << seen.size() << " key messages";
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0].key, Key(NamedKey::Shift));
  EXPECT_EQ(keys[0].code, Code::ShiftLeft);
  EXPECT_EQ(keys[0].location, KeyLocation::Left);
  // Shift is applied to the text: the same key without Shift gives "a" in the next test.
  EXPECT_EQ(keys[1].key, Key(std::string("A")));
  EXPECT_EQ(keys[1].code, Code::KeyA);
  EXPECT_TRUE(keys[1].modifiers.has(Modifier::Shift));
  EXPECT_EQ(keys[2].state, KeyState::Up);
  EXPECT_EQ(keys[3].state, KeyState::Up);
  EXPECT_EQ(keys[3].key, Key(NamedKey::Shift));

  // Keys the host would use itself: Space, Tab, Escape and an Alt combination, releases too.
  seen.clear();
  const auto host_keys = typed({{VK_SPACE, true},
                                {VK_SPACE, false},
                                {VK_TAB, true},
                                {VK_TAB, false},
                                {VK_ESCAPE, true},
                                {VK_ESCAPE, false},
                                {VK_MENU, true},
                                {'F', true},
                                {'F', false},
                                {VK_MENU, false}},
                               &seen);
  EXPECT_TRUE(seen.empty());
  ASSERT_EQ(host_keys.size(), 10u);
  EXPECT_EQ(host_keys[0].key, Key(std::string(" ")));
  EXPECT_EQ(host_keys[2].key, Key(NamedKey::Tab));
  EXPECT_EQ(host_keys[4].key, Key(NamedKey::Escape));
  // Index 7 is the press of F, sent while Alt is still down.
  EXPECT_TRUE(host_keys[7].modifiers.has(Modifier::Alt));
  EXPECT_EQ(host_keys[8].state, KeyState::Up);
}

TEST_F(KeyboardCapture, WithoutCaptureKeysTakeTheNormalPathAndCharactersComeFromWmChar) {
  std::vector<SeenKey> seen;
  const auto keys = typed({{'A', true}, {'A', false}, {VK_LEFT, true}, {VK_LEFT, false}}, &seen);
  // The wparam of WM_KEYDOWN is the virtual key, which is 'A' for this key whether or not Shift is
  // held.
  const bool host_saw_keydown = std::any_of(seen.begin(), seen.end(), [&](const SeenKey& k) {
    return k.message == WM_KEYDOWN && k.window == hwnd_ && k.wparam == 'A';
  });
  EXPECT_TRUE(host_saw_keydown);
  ASSERT_EQ(keys.size(), 4u);
  // One key-down carrying the character, made from WM_CHAR; the WM_KEYDOWN gave none.
  EXPECT_EQ(keys[0].state, KeyState::Down);
  EXPECT_EQ(keys[0].key, Key(std::string("a")));
  EXPECT_EQ(keys[0].code, Code::KeyA);
  EXPECT_EQ(keys[1].state, KeyState::Up);
  // An arrow key yields no WM_CHAR, so its key-down has to come from WM_KEYDOWN itself.
  EXPECT_EQ(keys[2].key, Key(NamedKey::ArrowLeft));
  EXPECT_EQ(keys[3].state, KeyState::Up);
}

TEST_F(KeyboardCapture, FocusInAnotherWindowOfTheThreadPassesKeysOn) {
  HWND other = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 900, 0, 100, 20, parent_, nullptr, nullptr,
                               nullptr);
  // The focus went elsewhere before capture came on (or after the retakes ran out).
  SetFocus(other);
  pump_posted();
  // Switched on only after the focus has moved, so the editor loses no focus under capture and has
  // nothing to take back.
  set_keyboard_capture(true);
  std::vector<SeenKey> seen;
  const auto keys = typed({{'B', true}, {'B', false}}, &seen);
  // With no events in the editor, typed ended its wait on the release seen by the loop.
  EXPECT_TRUE(keys.empty());
  const bool other_got_it = std::any_of(seen.begin(), seen.end(),
                                        [&](const SeenKey& k) { return k.message == WM_KEYDOWN && k.window == other; });
  EXPECT_TRUE(other_got_it);
  DestroyWindow(other);
}

TEST_F(KeyboardCapture, FocusThiefMeetsTheRetakeBudget) {
  HWND thief = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 900, 0, 100, 20, parent_, nullptr, nullptr,
                               nullptr);
  set_keyboard_capture(true);
  int retaken = 0;
  for (int i = 0; i < 40; ++i) {
    SetFocus(thief);
    pump_posted();  // the retake is a message posted on losing the focus
    if (GetFocus() == hwnd_) ++retaken;
  }
  // Of the 40 thefts the first 32 are undone; the remaining eight leave the focus with the thief.
  EXPECT_EQ(retaken, 32);
  EXPECT_EQ(GetFocus(), thief);
  // A switch-on anew refills the budget.
  set_keyboard_capture(false);
  set_keyboard_capture(true);
  // The thief still has the focus, and setting it there again would make the editor lose nothing.
  // The editor must hold it first for the next theft to count.
  SetFocus(hwnd_);
  SetFocus(thief);
  pump_posted();
  EXPECT_EQ(GetFocus(), hwnd_);
  // Without capture the focus stays where it went.
  set_keyboard_capture(false);
  SetFocus(thief);
  pump_posted();
  EXPECT_EQ(GetFocus(), thief);
  // One retake was spent since the refill. The theft with capture off cost nothing, and switching
  // off did not refill the budget.
  EXPECT_EQ(retake_budget(), kRetakeBudget - 1);
  DestroyWindow(thief);
}

}  // namespace
}  // namespace orrim::testing
