// Numeric values of the Win32 messages, virtual keys and flags the shell's platform-neutral
// logic works with, so that logic builds and is tested on every platform.
#pragma once

#include <cstdint>

namespace orrim::wincode {

// Messages.
inline constexpr std::uint32_t kInputLangChange = 0x0051;
inline constexpr std::uint32_t kKeyDown = 0x0100;
inline constexpr std::uint32_t kKeyUp = 0x0101;
inline constexpr std::uint32_t kChar = 0x0102;
// Windows sends the Sys forms for keys pressed while Alt is held, and for F10.
inline constexpr std::uint32_t kSysKeyDown = 0x0104;
inline constexpr std::uint32_t kSysKeyUp = 0x0105;
inline constexpr std::uint32_t kSysChar = 0x0106;
inline constexpr std::uint32_t kMouseMove = 0x0200;
inline constexpr std::uint32_t kLButtonDown = 0x0201;
inline constexpr std::uint32_t kLButtonUp = 0x0202;
inline constexpr std::uint32_t kRButtonDown = 0x0204;
inline constexpr std::uint32_t kRButtonUp = 0x0205;
inline constexpr std::uint32_t kMButtonDown = 0x0207;
inline constexpr std::uint32_t kMButtonUp = 0x0208;
inline constexpr std::uint32_t kXButtonDown = 0x020B;
inline constexpr std::uint32_t kXButtonUp = 0x020C;

// MapVirtualKeyEx translation kinds.
inline constexpr std::uint32_t kMapVkToChar = 2;
// Unlike the plain scan code mapping, this one tells left from right: the scan code of the right
// Shift key gives RShift, not Shift.
inline constexpr std::uint32_t kMapVscToVkEx = 3;

// Mouse key-state flags of mouse messages.
inline constexpr std::uint32_t kMkShift = 0x0004;
inline constexpr std::uint32_t kMkControl = 0x0008;
// These come in the high word of wParam of the X button messages; the low word holds the key-state
// flags.
inline constexpr std::uint16_t kXButton1 = 1;
inline constexpr std::uint16_t kXButton2 = 2;

// Virtual keys.
namespace vk {
inline constexpr std::uint8_t Cancel = 0x03, Back = 0x08, Tab = 0x09, Clear = 0x0C, Return = 0x0D;
// Shift, Control and Menu (Alt) do not tell the side. Key messages carry these codes in wParam,
// while LShift to RMenu each name one side.
inline constexpr std::uint8_t Shift = 0x10, Control = 0x11, Menu = 0x12, Pause = 0x13, Capital = 0x14;
inline constexpr std::uint8_t Kana = 0x15, Junja = 0x17, Final = 0x18, Kanji = 0x19, Escape = 0x1B;
inline constexpr std::uint8_t Convert = 0x1C, NonConvert = 0x1D, Accept = 0x1E, ModeChange = 0x1F;
inline constexpr std::uint8_t Space = 0x20, Prior = 0x21, Next = 0x22, End = 0x23, Home = 0x24;
inline constexpr std::uint8_t Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28, Select = 0x29;
inline constexpr std::uint8_t Print = 0x2A, Execute = 0x2B, Snapshot = 0x2C, Insert = 0x2D;
inline constexpr std::uint8_t Delete = 0x2E, Help = 0x2F, LWin = 0x5B, RWin = 0x5C, Apps = 0x5D;
// The digits are consecutive, so a digit is the code minus Numpad0: 0x65 gives 5.
inline constexpr std::uint8_t Sleep = 0x5F, Numpad0 = 0x60, Numpad9 = 0x69, Multiply = 0x6A;
inline constexpr std::uint8_t Add = 0x6B, Separator = 0x6C, Subtract = 0x6D, Decimal = 0x6E;
// F1 to F24 run without a gap across F12 and F13, so the number is the code minus F1 plus one:
// 0x87 gives 24.
inline constexpr std::uint8_t Divide = 0x6F, F1 = 0x70, F12 = 0x7B, F13 = 0x7C, F24 = 0x87;
inline constexpr std::uint8_t NumLock = 0x90, Scroll = 0x91, LShift = 0xA0, RShift = 0xA1;
inline constexpr std::uint8_t LControl = 0xA2, RControl = 0xA3, LMenu = 0xA4, RMenu = 0xA5;
inline constexpr std::uint8_t BrowserBack = 0xA6, BrowserForward = 0xA7, BrowserRefresh = 0xA8;
inline constexpr std::uint8_t BrowserStop = 0xA9, BrowserSearch = 0xAA, BrowserFavorites = 0xAB;
inline constexpr std::uint8_t BrowserHome = 0xAC, VolumeMute = 0xAD, VolumeDown = 0xAE;
inline constexpr std::uint8_t VolumeUp = 0xAF, MediaNextTrack = 0xB0, MediaPrevTrack = 0xB1;
inline constexpr std::uint8_t MediaStop = 0xB2, MediaPlayPause = 0xB3, LaunchMail = 0xB4;
inline constexpr std::uint8_t LaunchMediaSelect = 0xB5, LaunchApp1 = 0xB6, LaunchApp2 = 0xB7;
inline constexpr std::uint8_t AbntC2 = 0xC2, ProcessKey = 0xE5, Alphanumeric = 0xF0, Attn = 0xF6;
inline constexpr std::uint8_t CrSel = 0xF7, ExSel = 0xF8, ErEof = 0xF9, Play = 0xFA, Zoom = 0xFB;
inline constexpr std::uint8_t OemClear = 0xFE;
}  // namespace vk

// Keystroke flags (lParam of key messages and of the keyboard hook).
inline constexpr std::uint32_t scan_of(std::int64_t lparam) {
  // Keeps nine bits: the eight-bit scan code and, as bit 8, the extended flag. Right Ctrl with
  // lParam 0x011D0001 gives 0x11D, left Ctrl with 0x001D0001 gives 0x01D. The mask drops the state
  // bits above, so a release with 0xC11D0001 gives 0x11D too.
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(lparam) >> 16) & 0x1FF);
}
// The same bit as 0x100 in scan_of. It separates keys that share a scan code, such as the main
// Enter key and the numpad one.
inline constexpr bool extended_of(std::int64_t lparam) { return ((lparam >> 24) & 1) != 0; }
// Set when Alt was down. A hooked key comes without a message number, so this bit stands in for
// the difference between the plain and the Sys messages.
inline constexpr bool alt_context_of(std::int64_t lparam) { return ((lparam >> 29) & 1) != 0; }
// On a press this marks auto-repeat. On a release it is set as well, so it says nothing about
// repetition there.
inline constexpr bool previous_down_of(std::int64_t lparam) { return ((lparam >> 30) & 1) != 0; }
// Clear for a press, set for a release. Testing the bit and not the sign of lparam works whether
// or not the value was sign-extended to 64 bits.
inline constexpr bool released_of(std::int64_t lparam) { return ((lparam >> 31) & 1) != 0; }

}  // namespace orrim::wincode
