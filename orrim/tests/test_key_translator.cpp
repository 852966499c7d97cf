/*
 * Drives KeyTranslator with a FakeKeyboard that supplies the layout, the key states and the
 * waiting messages. hooked_key gives the event at once and takes its text from the layout map.
 * process_message pairs a key-down with its character messages, so a key-down can give nothing and
 * the event follows with WM_CHAR. The constructor builds the map, so kb.active has to be set
 * before the translator is made, while held keys, locks and the queue are read at each call and
 * may change in between.
 */
#include "orrim/src/keys/key_translator.h"

#include <gtest/gtest.h>

#include "orrim/src/keys/win_codes.h"
#include "orrim/tests/fake_keyboard.h"

namespace orrim {
namespace {

namespace wc = wincode;
namespace v = wincode::vk;
using testing::FakeKeyboard;
using testing::key_lparam;

WindowHandle const kWindow = nullptr;

// A Key holds either text or a NamedKey; the explicit std::string selects the text form.
Key text(const char* s) { return std::string(s); }

TEST(KeyTranslator, LayoutMapGivesShiftedLettersAndCapsLockIsNoShiftState) {
  FakeKeyboard kb;
  KeyTranslator t(kb);
  struct Case {
    const char* name;
    bool shift;
    bool caps;
    Key want;
  };
  // Caps Lock shows up in the modifiers but does not choose the map's shift state, so 'A' with
  // Caps Lock alone gives "a".
  const Case cases[] = {
      {"plain", false, false, text("a")},
      {"Shift", true, false, text("A")},
      {"Caps Lock alone stays lower case", false, true, text("a")},
      {"Caps Lock and Shift", true, true, text("A")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kb.hold(v::Shift, c.shift);
    kb.toggle(v::Capital, c.caps);
    const auto e = t.hooked_key(kWindow, 'A', key_lparam(0x1E));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->key, c.want);
    EXPECT_EQ(e->code, Code::KeyA);
    EXPECT_EQ(e->state, KeyState::Down);
    EXPECT_EQ(e->modifiers.has(Modifier::Shift), c.shift);
    EXPECT_EQ(e->modifiers.has(Modifier::CapsLock), c.caps);
    EXPECT_FALSE(e->composing);
  }
}

TEST(KeyTranslator, DeadKeyIsNamedDeadAndTheNextLetterIsPlain) {
  FakeKeyboard kb;
  kb.active = 2;
  KeyTranslator t(kb);
  const auto dead = t.hooked_key(kWindow, 0xDC, key_lparam(0x29));
  ASSERT_TRUE(dead);
  EXPECT_EQ(dead->key, Key(NamedKey::Dead));
  // The dead key must not stay pending, or this E would come out as an accented letter.
  const auto letter = t.hooked_key(kWindow, 'E', key_lparam(0x12));
  ASSERT_TRUE(letter);
  EXPECT_EQ(letter->key, text("e"));
}

TEST(KeyTranslator, DeadKeyIsClearedTwiceWhileBuildingTheMap) {
  FakeKeyboard kb;
  kb.active = 2;
  // Taken before the translator exists, because its constructor makes the calls that are counted.
  const int before = kb.to_unicode_calls;
  KeyTranslator t(kb);
  // 70 mapped virtual keys per shift state; the dead key is asked once more in state 0.
  EXPECT_EQ(kb.to_unicode_calls - before, 4 * 70 + 1);
}

TEST(KeyTranslator, AltGrOnGermanLayoutAndRightAltOnUs) {
  struct Case {
    const char* name;
    LayoutHandle layout;
    bool has_altgr;
    Key want;
    bool alt, control, altgraph;
  };
  const Case cases[] = {
      {"German AltGr+E", 2, true, text("\u20AC"), false, false, true},
      {"US right Alt+E", 1, false, text("e"), true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeKeyboard kb;
    kb.active = c.layout;
    KeyTranslator t(kb);
    EXPECT_EQ(t.has_altgr(), c.has_altgr);
    // Windows reports AltGr as right Alt with left Control.
    kb.hold(v::Menu);
    kb.hold(v::RMenu);
    kb.hold(v::Control);
    kb.hold(v::LControl);
    const auto e = t.hooked_key(kWindow, 'E', key_lparam(0x12));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->key, c.want);
    // On a layout with AltGr the held right Alt and left Control are reported as AltGraph alone,
    // so typing the euro sign does not look like a Control+Alt shortcut. On the US layout the same
    // held keys stay Alt and Control.
    EXPECT_EQ(e->modifiers.has(Modifier::Alt), c.alt);
    EXPECT_EQ(e->modifiers.has(Modifier::Control), c.control);
    EXPECT_EQ(e->modifiers.has(Modifier::AltGraph), c.altgraph);
  }
}

TEST(KeyTranslator, GenericShiftBecomesLeftOrRight) {
  FakeKeyboard kb;
  KeyTranslator t(kb);
  struct Case {
    std::uint32_t scan;
    Code code;
    KeyLocation location;
  };
  const Case cases[] = {{0x2A, Code::ShiftLeft, KeyLocation::Left}, {0x36, Code::ShiftRight, KeyLocation::Right}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scan);
    // Windows sends the generic Shift for both keys, and only the scan code tells them apart: 0x2A
    // is the left one, 0x36 the right one.
    const auto e = t.hooked_key(kWindow, v::Shift, key_lparam(c.scan));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->key, Key(NamedKey::Shift));
    EXPECT_EQ(e->code, c.code);
    EXPECT_EQ(e->location, c.location);
  }
}

TEST(KeyTranslator, KeypadSevenAndDedicatedHome) {
  FakeKeyboard kb;
  KeyTranslator t(kb);
  // Both messages carry the same virtual key and differ in the extended bit: 0x47 is keypad 7 with
  // Num Lock off, 0x147 the dedicated Home. No character message waits, so each key-down gives its
  // event directly.
  const auto pad = t.process_message(kWindow, wc::kKeyDown, v::Home, key_lparam(0x47));
  const auto home = t.process_message(kWindow, wc::kKeyDown, v::Home, key_lparam(0x147));
  ASSERT_TRUE(pad && home);
  EXPECT_EQ(pad->key, Key(NamedKey::Home));
  EXPECT_EQ(pad->code, Code::Numpad7);
  EXPECT_EQ(pad->location, KeyLocation::Numpad);
  EXPECT_EQ(home->code, Code::Home);
  EXPECT_EQ(home->location, KeyLocation::Standard);
}

TEST(KeyTranslator, TypedCharacterComesFromItsCharMessage) {
  FakeKeyboard kb;
  KeyTranslator t(kb);
  const std::int64_t lp = key_lparam(0x1E);
  // A waiting WM_CHAR of the same key means that the text is still to come. The key-down then
  // gives no event, otherwise one press would be reported twice.
  kb.queue.push_back({wc::kChar, lp});
  EXPECT_FALSE(t.process_message(kWindow, wc::kKeyDown, 'A', lp));
  // The queue shows what is still waiting. A real message loop has removed WM_CHAR before handing
  // it over, so the test empties the queue by hand.
  kb.queue.clear();
  const auto e = t.process_message(kWindow, wc::kChar, u'a', lp);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->key, text("a"));
  EXPECT_EQ(e->code, Code::KeyA);
  EXPECT_EQ(e->state, KeyState::Down);
}

TEST(KeyTranslator, KeyWithoutCharacterGivesItsEventFromKeyDown) {
  FakeKeyboard kb;
  KeyTranslator t(kb);
  // A character message of another key waits: it does not hold this one back.
  kb.queue.push_back({wc::kChar, key_lparam(0x1E)});
  // The second argument of key_lparam marks an auto-repeat, which the event has to pass on.
  const auto e = t.process_message(kWindow, wc::kKeyDown, v::Left, key_lparam(0x14B, true));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->key, Key(NamedKey::ArrowLeft));
  EXPECT_EQ(e->code, Code::ArrowLeft);
  EXPECT_TRUE(e->repeat);
}

TEST(KeyTranslator, CharactersAcrossTwoCharMessages) {
  struct Case {
    const char* name;
    char16_t first;
    char16_t second;
    Key want;
  };
  // 0xD83D and 0xDE00 together are U+1F600, four bytes in UTF-8. A high surrogate followed by a
  // letter gives Unidentified instead of broken text.
  const Case cases[] = {
      {"outside the Basic Multilingual Plane", 0xD83D, 0xDE00, text("\xF0\x9F\x98\x80")},
      {"unpaired surrogate", 0xD83D, u'x', Key(NamedKey::Unidentified)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeKeyboard kb;
    KeyTranslator t(kb);
    const std::int64_t lp = key_lparam(0x1E);
    // One more character message of this key waits, so the first unit is kept and no event is
    // given. The second call finds the queue empty and joins both units.
    kb.queue.push_back({wc::kChar, lp});
    EXPECT_FALSE(t.process_message(kWindow, wc::kChar, c.first, lp));
    kb.queue.clear();
    const auto e = t.process_message(kWindow, wc::kChar, c.second, lp);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->key, c.want);
  }
}

TEST(KeyTranslator, ControlCharacterTakesTheNamedKeyOfItsStashedVirtualKey) {
  FakeKeyboard kb;
  KeyTranslator t(kb);
  const std::int64_t lp = key_lparam(0x1C);
  kb.queue.push_back({wc::kChar, lp});
  EXPECT_FALSE(t.process_message(kWindow, wc::kKeyDown, v::Return, lp));
  kb.queue.clear();
  // '\r' is a control character and not usable as text, so the key comes from the virtual key
  // remembered at the key-down. Without that earlier call there would be nothing to look up.
  const auto e = t.process_message(kWindow, wc::kChar, u'\r', lp);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->key, Key(NamedKey::Enter));
  EXPECT_EQ(e->code, Code::Enter);
}

TEST(KeyTranslator, ProcessCharFallsBackToTheCharacterMap) {
  FakeKeyboard kb;
  kb.active = 2;
  KeyTranslator t(kb);
  struct Case {
    const char* name;
    std::uint8_t vk;
    Key want;
  };
  // These keys have no row in the named-key table, so the layout map decides: its text, Dead for a
  // dead key, or Unidentified where it has nothing.
  const Case cases[] = {
      {"F13 has no named key and no character", v::F13, Key(NamedKey::Unidentified)},
      {"F24", v::F24, Key(NamedKey::Unidentified)},
      {"dead key", 0xDC, Key(NamedKey::Dead)},
      {"layout text", 'Q', text("q")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(t.process_char(c.vk, Modifiers{}), c.want);
  }
  // AltGraph selects a different shift state of the map, where the German layout has "@" on Q.
  EXPECT_EQ(t.process_char('Q', Modifiers{} | Modifier::AltGraph), text("@"));
}

TEST(KeyTranslator, ReleasesComeAsKeyUpAndSysKeyUp) {
  FakeKeyboard kb;
  KeyTranslator t(kb);
  // Windows sets the previous-state bit on every release, the same bit that marks a repeat on a
  // key-down. The event of a release must therefore not copy it into repeat.
  const auto up = t.hooked_key(kWindow, v::Space, key_lparam(0x39, true, true));
  ASSERT_TRUE(up);
  EXPECT_EQ(up->state, KeyState::Up);
  EXPECT_EQ(up->key, text(" "));
  EXPECT_FALSE(up->repeat);
  kb.hold(v::Menu);
  const auto sys_up = t.hooked_key(kWindow, 'F', key_lparam(0x21, true, true, true));
  ASSERT_TRUE(sys_up);
  EXPECT_EQ(sys_up->state, KeyState::Up);
  EXPECT_TRUE(sys_up->modifiers.has(Modifier::Alt));
}

TEST(KeyTranslator, InputLanguageChangeRebuildsTheMap) {
  FakeKeyboard kb;
  KeyTranslator t(kb);
  EXPECT_FALSE(t.has_altgr());
  // The message's lParam is the new layout handle. No key event results, but the map and the AltGr
  // flag change at once, even though kb.active still names the old layout.
  EXPECT_FALSE(t.process_message(kWindow, wc::kInputLangChange, 0, 2));
  EXPECT_EQ(t.layout(), LayoutHandle{2});
  EXPECT_TRUE(t.has_altgr());
}

TEST(KeyModifiers, LocksAndHeldKeys) {
  FakeKeyboard kb;
  // Locks count while they are switched on, the other modifiers while they are held, so the fake
  // sets the two states separately.
  kb.toggle(v::NumLock);
  kb.toggle(v::Scroll);
  kb.hold(v::Shift);
  kb.hold(v::Control);
  const Modifiers m = key_modifiers(kb, false);
  EXPECT_TRUE(m.has(Modifier::NumLock));
  EXPECT_TRUE(m.has(Modifier::ScrollLock));
  EXPECT_TRUE(m.has(Modifier::Shift));
  EXPECT_TRUE(m.has(Modifier::Control));
  EXPECT_FALSE(m.has(Modifier::Alt));
  EXPECT_FALSE(m.has(Modifier::CapsLock));
  // Pointer events take Control and Shift from the message's flags instead.
  const Modifiers p = pointer_modifiers(kb, false, false, false);
  EXPECT_FALSE(p.has(Modifier::Shift));
  EXPECT_FALSE(p.has(Modifier::Control));
  EXPECT_TRUE(p.has(Modifier::NumLock));
}

}  // namespace
}  // namespace orrim
