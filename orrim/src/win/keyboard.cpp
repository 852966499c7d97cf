/*
 * Passes each keyboard query on to its Win32 call, converting only handle and character types, and
 * shares one object for all callers.
 */
#include "orrim/src/win/keyboard.h"

#include <windows.h>

namespace orrim {

namespace {

class Win32Keyboard final : public KeyboardSystem {
 public:
  LayoutHandle current_layout() override { return reinterpret_cast<LayoutHandle>(GetKeyboardLayout(0)); }
  // GetKeyState follows the messages this thread has taken from its queue, not the hardware, so
  // modifiers fit the message being handled.
  std::int16_t key_state(int vk) override { return GetKeyState(vk); }
  std::uint32_t map_virtual_key(std::uint32_t code, std::uint32_t map_type, LayoutHandle hkl) override {
    return MapVirtualKeyExW(code, map_type, reinterpret_cast<HKL>(hkl));
  }
  int to_unicode(std::uint32_t vk, std::uint32_t scan, const std::uint8_t* key_state, char16_t* buffer, int buffer_size,
                 std::uint32_t flags, LayoutHandle hkl) override {
    // wchar_t is 16 bits wide on Windows, so the buffer size in units holds for both types.
    return ToUnicodeEx(vk, scan, key_state, reinterpret_cast<LPWSTR>(buffer), buffer_size, flags,
                       reinterpret_cast<HKL>(hkl));
  }
  std::optional<std::int64_t> peek_lparam(WindowHandle window, std::uint32_t message) override {
    MSG msg{};
    if (!PeekMessageW(&msg, static_cast<HWND>(window), message, message, PM_NOREMOVE)) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(msg.lParam);
  }
};

}  // namespace

KeyboardSystem& win32_keyboard() {
  static Win32Keyboard keyboard;
  return keyboard;
}

}  // namespace orrim
