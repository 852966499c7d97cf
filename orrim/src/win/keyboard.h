// The Win32 answers to the key translator's keyboard calls, for the calling (GUI) thread.
#pragma once

#include "orrim/src/keys/keyboard_system.h"

namespace orrim {

// The process's one Win32 keyboard; stateless, so shared by all windows.
KeyboardSystem& win32_keyboard();

}  // namespace orrim
