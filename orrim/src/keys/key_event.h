// Key events with W3C UI Events key and code values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "orrim/src/event/modifiers.h"

namespace orrim {

// Named key values (W3C UI Events "key" attribute, named-key list) the shell can report.
// clang-format off
#define ORRIM_NAMED_KEYS(X)                                                                    \
  X(Unidentified) X(Dead) X(Cancel) X(Backspace) X(Tab) X(Clear) X(Enter) X(Shift) X(Control) \
  X(Alt) X(Pause) X(CapsLock) X(KanaMode) X(JunjaMode) X(FinalMode) X(KanjiMode) X(Escape)      \
  X(Convert) X(NonConvert) X(Accept) X(ModeChange) X(PageUp) X(PageDown) X(End) X(Home)         \
  X(ArrowLeft) X(ArrowUp) X(ArrowRight) X(ArrowDown) X(Select) X(Print) X(Execute)              \
  X(PrintScreen) X(Insert) X(Delete) X(Help) X(Meta) X(ContextMenu) X(Standby) X(F1) X(F2)      \
  X(F3) X(F4) X(F5) X(F6) X(F7) X(F8) X(F9) X(F10) X(F11) X(F12) X(NumLock) X(ScrollLock)       \
  X(BrowserBack) X(BrowserForward) X(BrowserRefresh) X(BrowserStop) X(BrowserSearch)            \
  X(BrowserFavorites) X(BrowserHome) X(AudioVolumeMute) X(AudioVolumeDown) X(AudioVolumeUp)     \
  X(MediaTrackNext) X(MediaTrackPrevious) X(MediaStop) X(MediaPlayPause) X(LaunchMail)          \
  X(LaunchMediaPlayer) X(LaunchApplication1) X(LaunchApplication2) X(Process) X(Alphanumeric)  \
  X(Attn) X(CrSel) X(ExSel) X(EraseEof) X(Play) X(ZoomToggle)
// clang-format on

#define ORRIM_ENUM_ENTRY(name) name,
// Expands the list into enumerators numbered from 0 in list order. key_tables.cpp expands the same
// list into the name strings, so an enumerator's number is also the index of its name.
// Unidentified must stay first, because a zero-initialised value has to mean it.
enum class NamedKey : std::uint8_t { ORRIM_NAMED_KEYS(ORRIM_ENUM_ENTRY) };

// Physical key codes (W3C UI Events "code" attribute) of a PC keyboard.
// clang-format off
#define ORRIM_KEY_CODES(X)                                                                       \
  X(Unidentified) X(Escape) X(Digit1) X(Digit2) X(Digit3) X(Digit4) X(Digit5) X(Digit6)         \
  X(Digit7) X(Digit8) X(Digit9) X(Digit0) X(Minus) X(Equal) X(Backspace) X(Tab) X(KeyQ) X(KeyW) \
  X(KeyE) X(KeyR) X(KeyT) X(KeyY) X(KeyU) X(KeyI) X(KeyO) X(KeyP) X(BracketLeft)                \
  X(BracketRight) X(Enter) X(ControlLeft) X(KeyA) X(KeyS) X(KeyD) X(KeyF) X(KeyG) X(KeyH)      \
  X(KeyJ) X(KeyK) X(KeyL) X(Semicolon) X(Quote) X(Backquote) X(ShiftLeft) X(Backslash) X(KeyZ) \
  X(KeyX) X(KeyC) X(KeyV) X(KeyB) X(KeyN) X(KeyM) X(Comma) X(Period) X(Slash) X(ShiftRight)    \
  X(NumpadMultiply) X(AltLeft) X(Space) X(CapsLock) X(F1) X(F2) X(F3) X(F4) X(F5) X(F6) X(F7)  \
  X(F8) X(F9) X(F10) X(Pause) X(ScrollLock) X(Numpad7) X(Numpad8) X(Numpad9) X(NumpadSubtract) \
  X(Numpad4) X(Numpad5) X(Numpad6) X(NumpadAdd) X(Numpad1) X(Numpad2) X(Numpad3) X(Numpad0)    \
  X(NumpadDecimal) X(PrintScreen) X(IntlBackslash) X(F11) X(F12) X(NumpadEqual) X(F13) X(F14)  \
  X(F15) X(F16) X(F17) X(F18) X(F19) X(F20) X(F21) X(F22) X(F23) X(F24) X(KanaMode) X(Lang1)   \
  X(Lang2) X(Lang3) X(Lang4) X(IntlRo) X(Convert) X(NonConvert) X(IntlYen) X(NumpadComma)      \
  X(MediaTrackPrevious) X(MediaTrackNext) X(NumpadEnter) X(ControlRight) X(AudioVolumeMute)    \
  X(LaunchApp2) X(MediaPlayPause) X(MediaStop) X(AudioVolumeDown) X(AudioVolumeUp)             \
  X(BrowserHome) X(NumpadDivide) X(AltRight) X(NumLock) X(Home) X(ArrowUp) X(PageUp)           \
  X(ArrowLeft) X(ArrowRight) X(End) X(ArrowDown) X(PageDown) X(Insert) X(Delete) X(MetaLeft)   \
  X(MetaRight) X(ContextMenu) X(Power) X(Sleep) X(WakeUp) X(BrowserSearch) X(BrowserFavorites) \
  X(BrowserRefresh) X(BrowserStop) X(BrowserForward) X(BrowserBack) X(LaunchApp1)              \
  X(LaunchMail) X(MediaSelect)
// clang-format on

enum class Code : std::uint8_t { ORRIM_KEY_CODES(ORRIM_ENUM_ENTRY) };
#undef ORRIM_ENUM_ENTRY

// The text is the enumerator's own spelling, so NamedKey::Enter gives "Enter". The view points at
// a string literal and stays valid for the whole run.
std::string_view named_key_text(NamedKey key);
// Code::Digit1 gives "Digit1"; a number past the list gives "Unidentified" rather than reading
// beyond the table.
std::string_view code_text(Code code);

// A key value: a named key or the character text (UTF-8) the key produces.
using Key = std::variant<NamedKey, std::string>;

// W3C key locations, numbered as there.
enum class KeyLocation : std::uint8_t { Standard = 0, Left = 1, Right = 2, Numpad = 3 };

enum class KeyState : std::uint8_t { Down, Up };

// Describes one press or release. The key depends on the layout while the code names the position:
// the key with scan code 0x015 has Code::KeyY on every layout, yet produces "z" on a German one.
struct KeyEvent {
  KeyState state = KeyState::Down;
  // The string can hold more than one character, as KeyTranslator joins the character messages
  // that belong to one keystroke.
  Key key = NamedKey::Unidentified;
  Code code = Code::Unidentified;
  // Tells apart keys that share a key value: both Shift keys report NamedKey::Shift and differ
  // here as Left and Right.
  KeyLocation location = KeyLocation::Standard;
  // Read from the keyboard state when the message is translated, not taken from the message
  // itself.
  Modifiers modifiers;
  // For a press, this is the message's previous-key-state flag, so it is true while a held key
  // repeats. KeyTranslator reports a release with false.
  bool repeat = false;
  bool composing = false;
  // Compares every field, so a first press and its automatic repeat are unequal.
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

}  // namespace orrim
