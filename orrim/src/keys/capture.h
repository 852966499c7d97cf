// Process-wide keyboard capture, shared by every shell window of the process: the capture flag
// (KEYBOARD_CAPTURE), the focus-retake budget (RETAKE_BUDGET) and the list of windows the
// keyboard hook treats as the shell's (HOOKED_WINDOWS).
#pragma once

#include <cstdint>

#include "orrim/src/keys/keyboard_system.h"

namespace orrim {

inline constexpr std::uint32_t kRetakeBudget = 32;

// Switching on from off refills the retake budget. The editor frame calls this once per frame
// while its GUI wants the keyboard and once more in the first frame after.
void set_keyboard_capture(bool on);
bool keyboard_capture();

std::uint32_t retake_budget();

void add_hooked_window(WindowHandle window);
// Removes every entry equal to `window`.
void remove_hooked_window(WindowHandle window);
bool is_hooked_window(WindowHandle window);

// The keyboard hook's choice for a key: true to forward it to the focus window (which refills
// the retake budget) and swallow it, false to pass it on. `hook_code` 0 is HC_ACTION.
bool hook_takes_key(int hook_code, WindowHandle focus);

// A lost focus while capture is on: true when the window may take it back, spending one retake.
bool may_retake_focus(bool window_has_focus);

// Window teardown: the window leaves the list and capture is off for every window.
void forget_hooked_window(WindowHandle window);

}  // namespace orrim
