/*
 * Turns Windows key messages into KeyEvents. A press whose character message is already waiting
 * yields nothing yet: its virtual key is stashed, and the last character message of the keystroke
 * reports the press with the collected text. Other presses, and releases, get their key from the
 * named-key table or from texts cached per layout. The cache is rebuilt when the input language
 * changes. The order of messages matters, because the stashes carry state from one call to the
 * next.
 */
#include "orrim/src/keys/key_translator.h"

#include <array>

#include "orrim/src/keys/key_tables.h"
#include "orrim/src/keys/utf16.h"
#include "orrim/src/keys/win_codes.h"

namespace orrim {

namespace wc = wincode;
namespace v = wincode::vk;

namespace {

// The high bit of a key state means held down; the low bit, read by toggled, means a lock key is
// on.
bool down(KeyboardSystem& sys, int vk) { return (sys.key_state(vk) & 0x8000) != 0; }
bool toggled(KeyboardSystem& sys, int vk) { return (sys.key_state(vk) & 1) != 0; }

Modifiers apply_common(KeyboardSystem& sys, bool has_altgr, Modifiers m) {
  m.set(Modifier::Alt, down(sys, v::Menu));
  m.set(Modifier::CapsLock, toggled(sys, v::Capital));
  m.set(Modifier::NumLock, toggled(sys, v::NumLock));
  m.set(Modifier::ScrollLock, toggled(sys, v::Scroll));
  // Windows reports AltGr as Control plus right Alt. On a layout with AltGr both are cleared and
  // AltGraph is set alone, so typing "@" that way does not look like a Control+Alt shortcut.
  if (has_altgr && down(sys, v::RMenu)) {
    m.set(Modifier::Alt, false);
    m.set(Modifier::Control, false);
    m.set(Modifier::AltGraph);
  }
  return m;
}

// Virtual keys whose texts the layout map holds.
constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 8> kMappedRanges = {{
    {0x20, 0x20},
    {0x30, 0x39},
    {0x41, 0x5A},
    {0x60, 0x6B},
    {0x6D, 0x6F},
    {0xBA, 0xC2},
    {0xDB, 0xDF},
    {0xE1, 0xE4},
}};

}  // namespace

Modifiers key_modifiers(KeyboardSystem& sys, bool has_altgr) {
  Modifiers m;
  m.set(Modifier::Control, down(sys, v::Control));
  m.set(Modifier::Shift, down(sys, v::Shift));
  return apply_common(sys, has_altgr, m);
}

Modifiers pointer_modifiers(KeyboardSystem& sys, bool has_altgr, bool control, bool shift) {
  Modifiers m;
  m.set(Modifier::Control, control);
  m.set(Modifier::Shift, shift);
  return apply_common(sys, has_altgr, m);
}

KeyTranslator::KeyTranslator(KeyboardSystem& sys) : sys_(&sys), hkl_(sys.current_layout()) { build_layout_map(); }

void KeyTranslator::build_layout_map() {
  key_vals_.clear();
  has_altgr_ = false;
  // Bit 0 of s is Shift and bit 1 is AltGr, the same numbering process_char uses to look up a
  // text. States 0 and 1 must be done first, as the AltGr test below compares against them.
  for (std::uint8_t s = 0; s < 4; ++s) {
    std::array<std::uint8_t, 256> state{};
    if (s == 1 || s == 3) state[v::Shift] = 0x80;
    if (s == 2 || s == 3) {
      state[v::Control] = 0x80;
      state[v::Menu] = 0x80;
      state[v::LControl] = 0x80;
      state[v::RMenu] = 0x80;
    }
    for (const auto& [lo, hi] : kMappedRanges) {
      for (unsigned vk = lo; vk <= hi; ++vk) {
        std::array<char16_t, 5> buf{};
        const int n = sys_->to_unicode(vk, 0, state.data(), buf.data(), 5, 0, hkl_);
        const auto key = std::pair{static_cast<std::uint8_t>(vk), s};
        if (n < 0) {
          // A dead key: the second call clears it from the system's keyboard state.
          sys_->to_unicode(vk, 0, state.data(), buf.data(), 5, 0, hkl_);
          // Dead keys get no entry, so process_char goes on to map_virtual_key, whose top bit
          // reports them as Dead.
          continue;
        }
        if (n == 0) continue;
        // Keeps the view inside the 5-unit buffer should the reported length be larger.
        const int len = n < 5 ? n : 5;
        if (auto text = utf16_to_utf8(std::u16string_view(buf.data(), static_cast<std::size_t>(len)))) {
          key_vals_[key] = std::move(*text);
        }
        // The layout has AltGr once some key gives a different text with it. If 0x51 gives "q" in
        // state 0 and "@" in state 2, the flag is set; equal texts, as a space may give, prove
        // nothing.
        if (s >= 2 && !has_altgr_ && !key_vals_.empty()) {
          const auto alt = key_vals_.find(key);
          const auto plain = key_vals_.find(std::pair{key.first, static_cast<std::uint8_t>(s - 2)});
          const bool has_alt = alt != key_vals_.end();
          const bool has_plain = plain != key_vals_.end();
          if (has_alt != has_plain || (has_alt && alt->second != plain->second)) has_altgr_ = true;
        }
      }
    }
  }
}

Key KeyTranslator::process_char(std::uint8_t vk, Modifiers modifiers) const {
  // Control is left out on purpose of the lookup, so Control+C finds the plain "c".
  const std::uint8_t shift_state = static_cast<std::uint8_t>((modifiers.has(Modifier::Shift) ? 1 : 0) +
                                                             (modifiers.has(Modifier::AltGraph) ? 2 : 0));
  if (auto it = key_vals_.find({vk, shift_state}); it != key_vals_.end()) return it->second;
  const std::uint32_t c = sys_->map_virtual_key(vk, wc::kMapVkToChar, hkl_);
  if ((c & 0x80000000u) != 0) return NamedKey::Dead;
  switch (c) {
    case 8:
    case 127: return NamedKey::Backspace;
    case 9: return NamedKey::Tab;
    case 10:
    case 13: return NamedKey::Enter;
    case 27: return NamedKey::Escape;
    default: break;
  }
  if (c >= 32 && is_scalar_value(c)) {
    std::string text;
    append_utf8(text, c);
    return text;
  }
  return NamedKey::Unidentified;
}

std::uint8_t KeyTranslator::replace_vk(std::uint8_t vk, std::uint32_t scan) const {
  if (vk != 0 && vk != v::Shift && vk != v::Control && vk != v::Menu) return vk;
  // Extended scan codes are passed with the 0xE0 prefix that MapVirtualKeyEx expects: 0x11D
  // becomes 0xE01D, right Control.
  const std::uint32_t code = scan < 0x100 ? scan : 0xE000 + (scan & 0xFF);
  return static_cast<std::uint8_t>(sys_->map_virtual_key(code, wc::kMapVscToVkEx, hkl_) & 0xFF);
}

Key KeyTranslator::key_for(std::uint8_t vk, Modifiers modifiers) const {
  if (auto named = virtual_key_to_key(vk)) return *named;
  return process_char(vk, modifiers);
}

KeyEvent KeyTranslator::make_event(KeyState state, Key key, std::uint8_t vk, std::int64_t lparam, Modifiers modifiers,
                                   bool repeat) const {
  KeyEvent e;
  e.state = state;
  e.key = std::move(key);
  e.code = scan_code_to_code(wc::scan_of(lparam));
  e.location = key_location(vk, wc::extended_of(lparam));
  e.modifiers = modifiers;
  e.repeat = repeat;
  e.composing = false;
  return e;
}

std::optional<KeyEvent> KeyTranslator::process_message(WindowHandle window, std::uint32_t message, std::uint64_t wparam,
                                                       std::int64_t lparam) {
  const std::uint32_t scan = wc::scan_of(lparam);
  switch (message) {
    case wc::kKeyDown:
    case wc::kSysKeyDown: {
      const std::uint8_t vk = replace_vk(static_cast<std::uint8_t>(wparam & 0xFF), scan);
      const std::uint32_t char_msg = message == wc::kKeyDown ? wc::kChar : wc::kSysChar;
      // The scan codes must match, or a character of another keystroke would swallow this press.
      if (auto waiting = sys_->peek_lparam(window, char_msg); waiting && wc::scan_of(*waiting) == scan) {
        stash_vk_ = vk;
        return std::nullopt;
      }
      const Modifiers m = key_modifiers(*sys_, has_altgr_);
      return make_event(KeyState::Down, key_for(vk, m), vk, lparam, m, wc::previous_down_of(lparam));
    }
    case wc::kKeyUp:
    case wc::kSysKeyUp: {
      const std::uint8_t vk = replace_vk(static_cast<std::uint8_t>(wparam & 0xFF), scan);
      const Modifiers m = key_modifiers(*sys_, has_altgr_);
      return make_event(KeyState::Up, key_for(vk, m), vk, lparam, m, false);
    }
    case wc::kChar:
    case wc::kSysChar: {
      const auto unit = static_cast<char16_t>(wparam & 0xFFFF);
      // More characters of this keystroke are waiting, so the unit is kept. For U+1F600, 0xD83D is
      // stashed here and 0xDE00 completes the pair in the next call.
      if (auto waiting = sys_->peek_lparam(window, message); waiting && wc::scan_of(*waiting) == scan) {
        stash_utf16_.push_back(unit);
        return std::nullopt;
      }
      // Without a stashed key this is 0, which makes replace_vk derive the virtual key from the
      // scan code.
      const std::uint8_t kept = stash_vk_.value_or(0);
      stash_vk_.reset();
      const std::uint8_t vk = replace_vk(kept, scan);
      const Modifiers m = key_modifiers(*sys_, has_altgr_);
      Key key = NamedKey::Unidentified;
      if (unit >= 0x20 || !stash_utf16_.empty()) {
        stash_utf16_.push_back(unit);
        auto text = utf16_to_utf8(std::u16string_view(stash_utf16_.data(), stash_utf16_.size()));
        key = text ? Key(std::move(*text)) : Key(NamedKey::Unidentified);
      } else {
        // A lone control character is no text. Control+C arrives as unit 3, and the stashed
        // virtual key 0x43 gives "c" instead.
        key = key_for(vk, m);
      }
      stash_utf16_.clear();
      return make_event(KeyState::Down, std::move(key), vk, lparam, m, wc::previous_down_of(lparam));
    }
    case wc::kInputLangChange:
      // The handle must change first, because build_layout_map queries the texts of hkl_.
      hkl_ = static_cast<LayoutHandle>(lparam);
      build_layout_map();
      return std::nullopt;
    default: return std::nullopt;
  }
}

std::optional<KeyEvent> KeyTranslator::hooked_key(WindowHandle window, std::uint64_t wparam, std::int64_t lparam) {
  if (wc::released_of(lparam)) {
    const std::uint32_t msg = wc::alt_context_of(lparam) ? wc::kSysKeyUp : wc::kKeyUp;
    return process_message(window, msg, wparam, lparam);
  }
  const std::uint8_t vk = replace_vk(static_cast<std::uint8_t>(wparam & 0xFF), wc::scan_of(lparam));
  // A hooked press is reported at once without character messages, so leftovers of an earlier
  // keystroke must not join later text.
  stash_vk_.reset();
  stash_utf16_.clear();
  const Modifiers m = key_modifiers(*sys_, has_altgr_);
  return make_event(KeyState::Down, key_for(vk, m), vk, lparam, m, wc::previous_down_of(lparam));
}

}  // namespace orrim
