// The few Win32 keyboard calls key translation needs, behind an interface so the translation
// logic runs (and is tested) on every platform. The Windows build answers them with the real
// calls (win/keyboard); tests answer them with a scripted keyboard layout.
#pragma once

#include <cstdint>
#include <optional>

namespace orrim {

using LayoutHandle = std::uintptr_t;  // HKL
using WindowHandle = void*;           // HWND

class KeyboardSystem {
 public:
  // GetKeyboardLayout(0): the calling thread's layout.
  virtual LayoutHandle current_layout() = 0;
  // GetKeyState: high bit (0x8000) held down, low bit (1) toggled on.
  virtual std::int16_t key_state(int vk) = 0;
  // MapVirtualKeyExW.
  virtual std::uint32_t map_virtual_key(std::uint32_t code, std::uint32_t map_type, LayoutHandle hkl) = 0;
  // ToUnicodeEx.
  virtual int to_unicode(std::uint32_t vk, std::uint32_t scan, const std::uint8_t* key_state, char16_t* buffer,
                         int buffer_size, std::uint32_t flags, LayoutHandle hkl) = 0;
  // The lParam of the first `message` waiting in the queue for `window` (PeekMessageW with
  // PM_NOREMOVE, filtered to that one message), or none.
  virtual std::optional<std::int64_t> peek_lparam(WindowHandle window, std::uint32_t message) = 0;

 protected:
  ~KeyboardSystem() = default;
};

}  // namespace orrim
