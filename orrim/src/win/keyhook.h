// The thread keyboard hook that, while keyboard capture is on, takes each key meant for a shell
// window out of the GUI thread's message stream and hands it to the window as WM_HOOKED_KEY.
#pragma once

#include <windows.h>

namespace orrim {

inline constexpr UINT WM_SHELL_CLOSE = WM_USER + 1;
inline constexpr UINT WM_RETAKE_FOCUS = WM_USER + 2;
inline constexpr UINT WM_HOOKED_KEY = WM_USER + 3;

// Lists the window in HOOKED_WINDOWS and installs a WH_KEYBOARD hook for the calling thread;
// null when the installation fails (the window then gets its keys the normal way).
HHOOK install_keyboard_hook(HWND window);

LRESULT CALLBACK keyboard_hook_proc(int code, WPARAM wparam, LPARAM lparam);

}  // namespace orrim
