/*
 * Checks the three lookups that describe a Windows key: scan code to physical key, virtual key to
 * named key, and virtual key plus extended flag to location. An empty named key is a valid answer
 * and leaves the key to the layout's characters. The sample rows cover values that are easily
 * confused, while the loops cover whole ranges.
 */
#include "orrim/src/keys/key_tables.h"

#include <gtest/gtest.h>

#include "orrim/src/keys/win_codes.h"

namespace orrim {
namespace {

// Scan codes from 0x100 up carry the extended flag, so 0x1C is the main Enter and 0x11C the
// keypad's. Pause is 0x45 and Num Lock 0x145, a pair that is easily swapped. Print Screen has two
// rows because it sends 0x54 while Alt is held. Gaps and values past the table's end must give
// Unidentified.
TEST(ScanCodeToCode, TellingRows) {
  struct Case {
    std::uint32_t scan;
    std::string_view code;
  };
  // clang-format off
  const Case cases[] = {
      {0x01, "Escape"}, {0x02, "Digit1"}, {0x0A, "Digit9"}, {0x0B, "Digit0"},
      {0x0E, "Backspace"}, {0x0F, "Tab"}, {0x1C, "Enter"}, {0x1D, "ControlLeft"},
      {0x2A, "ShiftLeft"}, {0x36, "ShiftRight"}, {0x38, "AltLeft"}, {0x39, "Space"},
      {0x3A, "CapsLock"}, {0x3B, "F1"}, {0x44, "F10"}, {0x45, "Pause"}, {0x46, "ScrollLock"},
      {0x47, "Numpad7"}, {0x4A, "NumpadSubtract"}, {0x52, "Numpad0"}, {0x53, "NumpadDecimal"},
      {0x54, "PrintScreen"}, {0x56, "IntlBackslash"}, {0x57, "F11"}, {0x58, "F12"},
      {0x11C, "NumpadEnter"}, {0x11D, "ControlRight"}, {0x135, "NumpadDivide"},
      {0x137, "PrintScreen"}, {0x138, "AltRight"}, {0x145, "NumLock"}, {0x147, "Home"},
      {0x148, "ArrowUp"}, {0x149, "PageUp"}, {0x14B, "ArrowLeft"}, {0x14D, "ArrowRight"},
      {0x14F, "End"}, {0x150, "ArrowDown"}, {0x151, "PageDown"}, {0x152, "Insert"},
      {0x153, "Delete"}, {0x15B, "MetaLeft"}, {0x15C, "MetaRight"}, {0x15D, "ContextMenu"},
      {0x1F1, "Lang2"}, {0x1F2, "Lang1"}, {0x10, "KeyQ"}, {0x1E, "KeyA"}, {0x32, "KeyM"},
      // No key, and outside the table.
      {0x55, "Unidentified"}, {0x5A, "Unidentified"}, {0x5F, "Unidentified"},
      {0x111, "Unidentified"}, {0x118, "Unidentified"}, {0x000, "Unidentified"},
      {0x1F3, "Unidentified"}, {0xFFFF, "Unidentified"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scan);
    EXPECT_EQ(code_text(scan_code_to_code(c.scan)), c.code);
  }
}

TEST(ScanCodeToCode, LettersFollowTheirRowsOfTheKeyboard) {
  // The three letter rows of a PC keyboard, each a run of consecutive scan codes.
  struct Row {
    std::uint32_t first;
    std::string_view letters;
  };
  // Letter i of a row has the scan code first + i: 0x1E + 8 = 0x26 is KeyL. The codes name
  // positions on a US keyboard, so they hold whatever layout is active.
  const Row rows[] = {{0x10, "QWERTYUIOP"}, {0x1E, "ASDFGHJKL"}, {0x2C, "ZXCVBNM"}};
  for (const Row& r : rows) {
    for (std::size_t i = 0; i < r.letters.size(); ++i) {
      const std::string want = std::string("Key") + r.letters[i];
      EXPECT_EQ(code_text(scan_code_to_code(r.first + static_cast<std::uint32_t>(i))), want);
    }
  }
}

TEST(VirtualKeyToKey, Has85NamedRowsAndNoneForF13ToF24) {
  int named = 0;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int vk = 0; vk < 256; ++vk) {
    if (virtual_key_to_key(static_cast<std::uint8_t>(vk))) ++named;
  }
  // The total catches a row lost or added that the samples in the next test do not touch.
  EXPECT_EQ(named, 85);
  for (int vk = wincode::vk::F13; vk <= wincode::vk::F24; ++vk) {
    EXPECT_FALSE(virtual_key_to_key(static_cast<std::uint8_t>(vk))) << vk;
  }
  // Letters have virtual keys equal to their capitals. A named key here would hide the text that
  // the layout gives them.
  for (int vk = 'A'; vk <= 'Z'; ++vk) EXPECT_FALSE(virtual_key_to_key(static_cast<std::uint8_t>(vk)));
}

// Several virtual keys may share one name: Shift and RShift both give "Shift", since the side is
// reported by key_location, and OemClear and Clear both give "Clear".
TEST(VirtualKeyToKey, Rows) {
  namespace v = wincode::vk;
  struct Case {
    std::uint8_t vk;
    std::string_view key;
  };
  // clang-format off
  const Case cases[] = {
      {v::Cancel, "Cancel"}, {v::Back, "Backspace"}, {v::Return, "Enter"}, {v::Shift, "Shift"},
      {v::RShift, "Shift"}, {v::LControl, "Control"}, {v::RMenu, "Alt"}, {v::Kana, "KanaMode"},
      {v::Kanji, "KanjiMode"}, {v::Prior, "PageUp"}, {v::Next, "PageDown"},
      {v::Snapshot, "PrintScreen"}, {v::LWin, "Meta"}, {v::Apps, "ContextMenu"},
      {v::Sleep, "Standby"}, {0x70, "F1"}, {0x7B, "F12"}, {v::NumLock, "NumLock"},
      {v::BrowserFavorites, "BrowserFavorites"}, {v::MediaPrevTrack, "MediaTrackPrevious"},
      {v::LaunchMediaSelect, "LaunchMediaPlayer"}, {v::LaunchApp2, "LaunchApplication2"},
      {v::ProcessKey, "Process"}, {0xF0, "Alphanumeric"}, {v::ErEof, "EraseEof"},
      {v::Zoom, "ZoomToggle"}, {v::OemClear, "Clear"}, {v::Clear, "Clear"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Widened to int because a uint8_t would be printed as a character.
    SCOPED_TRACE(int{c.vk});
    const auto k = virtual_key_to_key(c.vk);
    // Leaves the test before the next line reads an empty optional.
    ASSERT_TRUE(k);
    EXPECT_EQ(named_key_text(*k), c.key);
  }
}

// The extended flag works in opposite directions: a navigation key without it comes from the
// keypad, while Enter with it does. For Shift, Control, Alt and Windows the side follows from the
// virtual key, so the generic Shift is Standard here and KeyTranslator has to find the side from
// the scan code first.
TEST(KeyLocation, Rule) {
  namespace v = wincode::vk;
  struct Case {
    const char* name;
    std::uint8_t vk;
    bool extended;
    KeyLocation want;
  };
  // clang-format off
  const Case cases[] = {
      {"keypad 7 with Num Lock off", v::Home, false, KeyLocation::Numpad},
      {"dedicated Home", v::Home, true, KeyLocation::Standard},
      {"keypad 5 as Clear", v::Clear, false, KeyLocation::Numpad},
      {"keypad Delete", v::Delete, false, KeyLocation::Numpad},
      {"main Enter", v::Return, false, KeyLocation::Standard},
      {"keypad Enter", v::Return, true, KeyLocation::Numpad},
      {"left Shift", v::LShift, false, KeyLocation::Left},
      {"right Control", v::RControl, true, KeyLocation::Right},
      {"left Windows", v::LWin, true, KeyLocation::Left},
      {"right Alt", v::RMenu, true, KeyLocation::Right},
      {"keypad 0", v::Numpad0, false, KeyLocation::Numpad},
      {"keypad 9", v::Numpad9, false, KeyLocation::Numpad},
      {"keypad divide", v::Divide, true, KeyLocation::Numpad},
      {"ABNT C2", v::AbntC2, false, KeyLocation::Numpad},
      {"separator is not keypad", v::Separator, false, KeyLocation::Standard},
      {"plain Shift", v::Shift, false, KeyLocation::Standard},
      {"letter", 'A', false, KeyLocation::Standard},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(key_location(c.vk, c.extended), c.want);
  }
}

}  // namespace
}  // namespace orrim
