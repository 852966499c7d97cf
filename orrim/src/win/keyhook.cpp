#include "orrim/src/win/keyhook.h"

#include "orrim/src/keys/capture.h"

namespace orrim {

HHOOK install_keyboard_hook(HWND window) {
  add_hooked_window(window);
  return SetWindowsHookExW(WH_KEYBOARD, keyboard_hook_proc, nullptr, GetCurrentThreadId());
}

LRESULT CALLBACK keyboard_hook_proc(int code, WPARAM wparam, LPARAM lparam) {
  HWND focus = GetFocus();
  if (hook_takes_key(code, focus)) {
    // Same thread: the window procedure runs at once, nested in this call.
    SendMessageW(focus, WM_HOOKED_KEY, wparam, lparam);
    return 1;
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace orrim
