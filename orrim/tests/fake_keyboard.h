// A scripted keyboard for translation tests: a layout given as texts per virtual key and
// shift state, dead keys, the held and toggled keys, and the character messages waiting in
// the queue.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "orrim/src/keys/keyboard_system.h"
#include "orrim/src/keys/win_codes.h"

namespace orrim::testing {

struct FakeLayout {
  // (vk, shift state 0..3) -> UTF-16 text.
  std::map<std::pair<std::uint8_t, std::uint8_t>, std::u16string> texts;
  // (vk, shift state) whose ToUnicodeEx answers a dead key.
  std::map<std::pair<std::uint8_t, std::uint8_t>, char16_t> dead;
};

// US: letters, digits, space; Shift gives capitals and the shifted digits. No AltGr texts.
inline FakeLayout us_layout() {
  FakeLayout l;
  for (char c = 'A'; c <= 'Z'; ++c) {
    const auto vk = static_cast<std::uint8_t>(c);
    l.texts[{vk, 0}] = std::u16string(1, static_cast<char16_t>(c - 'A' + 'a'));
    l.texts[{vk, 1}] = std::u16string(1, static_cast<char16_t>(c));
  }
  const char16_t shifted[] = u")!@#$%^&*(";
  for (int d = 0; d < 10; ++d) {
    const auto vk = static_cast<std::uint8_t>('0' + d);
    l.texts[{vk, 0}] = std::u16string(1, static_cast<char16_t>(u'0' + d));
    l.texts[{vk, 1}] = std::u16string(1, shifted[d]);
  }
  l.texts[{0x20, 0}] = u" ";
  l.texts[{0x20, 1}] = u" ";
  return l;
}

// German: as US for letters, plus AltGr+E = euro sign, AltGr+Q = @, and a dead circumflex on
// VK_OEM_5 (0xDC).
inline FakeLayout german_layout() {
  FakeLayout l = us_layout();
  l.texts[{'E', 2}] = u"\u20AC";
  l.texts[{'Q', 2}] = u"@";
  l.dead[{0xDC, 0}] = u'^';
  return l;
}

class FakeKeyboard final : public KeyboardSystem {
 public:
  std::map<LayoutHandle, FakeLayout> layouts{{1, us_layout()}, {2, german_layout()}};
  LayoutHandle active = 1;
  std::array<std::int16_t, 256> states{};
  std::deque<std::pair<std::uint32_t, std::int64_t>> queue;  // waiting (message, lParam)
  int to_unicode_calls = 0;

  void hold(std::uint8_t vk, bool down = true) {
    states[vk] = static_cast<std::int16_t>(down ? (states[vk] | 0x8000) : (states[vk] & 1));
  }
  void toggle(std::uint8_t vk, bool on = true) {
    states[vk] = static_cast<std::int16_t>(on ? (states[vk] | 1) : (states[vk] & ~1));
  }

  LayoutHandle current_layout() override { return active; }
  std::int16_t key_state(int vk) override { return states[static_cast<std::size_t>(vk) & 0xFF]; }

  std::uint32_t map_virtual_key(std::uint32_t code, std::uint32_t map_type, LayoutHandle hkl) override {
    if (map_type == wincode::kMapVscToVkEx) {
      switch (code) {
        case 0x2A: return 0xA0;
        case 0x36: return 0xA1;
        case 0x1D: return 0xA2;
        case 0xE01D: return 0xA3;
        case 0x38: return 0xA4;
        case 0xE038: return 0xA5;
        default: return 0;
      }
    }
    if (map_type == wincode::kMapVkToChar) {
      const FakeLayout& l = layouts.at(hkl);
      if (auto d = l.dead.find({static_cast<std::uint8_t>(code), 0}); d != l.dead.end()) {
        return 0x80000000u | d->second;
      }
      if (code >= 'A' && code <= 'Z') return code;
      if (code == 0x08) return 8;
      if (code == 0x0D) return 13;
      if (code == 0x1B) return 27;
      if (code == 0x09) return 9;
      return 0;
    }
    return 0;
  }

  int to_unicode(std::uint32_t vk, std::uint32_t, const std::uint8_t* key_state, char16_t* buffer, int buffer_size,
                 std::uint32_t, LayoutHandle hkl) override {
    ++to_unicode_calls;
    const FakeLayout& l = layouts.at(hkl);
    const bool shift = (key_state[wincode::vk::Shift] & 0x80) != 0;
    const bool altgr = (key_state[wincode::vk::RMenu] & 0x80) != 0 && (key_state[wincode::vk::Control] & 0x80) != 0;
    const auto s = static_cast<std::uint8_t>((shift ? 1 : 0) + (altgr ? 2 : 0));
    const auto key = std::pair{static_cast<std::uint8_t>(vk), s};
    if (auto d = l.dead.find(key); d != l.dead.end()) {
      if (buffer_size > 0) buffer[0] = d->second;
      return -1;
    }
    auto t = l.texts.find(key);
    if (t == l.texts.end()) return 0;
    const int n = static_cast<int>(t->second.size());
    for (int i = 0; i < n && i < buffer_size; ++i) buffer[i] = t->second[static_cast<std::size_t>(i)];
    return n;
  }

  std::optional<std::int64_t> peek_lparam(WindowHandle, std::uint32_t message) override {
    for (const auto& [m, lp] : queue) {
      if (m == message) return lp;
    }
    return std::nullopt;
  }
};

// lParam of a keystroke: scan code (9 bits, 0x100 = extended), previous-down, release and
// Alt-context flags.
inline std::int64_t key_lparam(std::uint32_t scan, bool previous_down = false, bool release = false,
                               bool alt_context = false) {
  std::uint64_t v = 1;  // repeat count
  v |= static_cast<std::uint64_t>(scan & 0xFF) << 16;
  if ((scan & 0x100) != 0) v |= 1ull << 24;
  if (alt_context) v |= 1ull << 29;
  if (previous_down) v |= 1ull << 30;
  if (release) v |= 1ull << 31;
  return static_cast<std::int64_t>(v);
}

}  // namespace orrim::testing
