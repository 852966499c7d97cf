// Turns a window's key messages into KeyEvents under the current keyboard layout.
//
// The layout map holds the text each key gives in the four shift states (plain, Shift, AltGr,
// Shift+AltGr). Caps Lock is not a shift state: with Caps Lock on and no Shift a letter gives
// its lower-case text. Dead keys give the named key Dead and there is no composition.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orrim/src/keys/key_event.h"
#include "orrim/src/keys/keyboard_system.h"

namespace orrim {

// The modifier set from the current key state. With an AltGr layout and right Alt down, Alt and
// Control give way to AltGraph.
Modifiers key_modifiers(KeyboardSystem& sys, bool has_altgr);

// Alt and the lock keys from the key state, Control and Shift as given, then the AltGr rule;
// the modifier set of mouse and drag events.
Modifiers pointer_modifiers(KeyboardSystem& sys, bool has_altgr, bool control, bool shift);

class KeyTranslator {
 public:
  explicit KeyTranslator(KeyboardSystem& sys);

  // Key messages (WM_KEYDOWN, WM_SYSKEYDOWN, WM_KEYUP, WM_SYSKEYUP, WM_CHAR, WM_SYSCHAR) give an
  // event or none; WM_INPUTLANGCHANGE switches to the layout in lParam and rebuilds the map.
  std::optional<KeyEvent> process_message(WindowHandle window, std::uint32_t message, std::uint64_t wparam,
                                          std::int64_t lparam);

  // A key taken by the keyboard hook (wParam and lParam as the hook got them). A press gives its
  // event at once, since no character message follows a swallowed key.
  std::optional<KeyEvent> hooked_key(WindowHandle window, std::uint64_t wparam, std::int64_t lparam);

  // The key value of a virtual key under the current layout and modifiers.
  Key process_char(std::uint8_t vk, Modifiers modifiers) const;

  void build_layout_map();

  bool has_altgr() const { return has_altgr_; }
  LayoutHandle layout() const { return hkl_; }

 private:
  std::uint8_t replace_vk(std::uint8_t vk, std::uint32_t scan) const;
  Key key_for(std::uint8_t vk, Modifiers modifiers) const;
  KeyEvent make_event(KeyState state, Key key, std::uint8_t vk, std::int64_t lparam, Modifiers modifiers,
                      bool repeat) const;

  KeyboardSystem* sys_;
  std::vector<char16_t> stash_utf16_;
  std::map<std::pair<std::uint8_t, std::uint8_t>, std::string> key_vals_;
  LayoutHandle hkl_ = 0;
  std::optional<std::uint8_t> stash_vk_;
  bool has_altgr_ = false;
};

}  // namespace orrim
