/*
 * Answers key lookups from constant tables built by the compiler. The enumerator lists of
 * key_event.h are expanded again into name strings, and the rows of scan codes and virtual keys
 * are spread into arrays indexed directly by the code, so a lookup is one bounds or presence test
 * and one read. What a table lacks is reported as Unidentified, or as no value for a virtual key,
 * which sends KeyTranslator to the keyboard layout instead. The location rule is a switch, because
 * it also depends on the extended-key flag. Nothing here changes at run time.
 */
#include "orrim/src/keys/key_tables.h"

#include <array>
#include <span>
#include <utility>

#include "orrim/src/keys/win_codes.h"

namespace orrim {

namespace {

// Turns each list entry into a string. Both name tables must come from the same lists as the
// enums, in the same order, since only the position ties a name to its enumerator.
#define ORRIM_NAME_ENTRY(name) #name,
constexpr std::string_view kNamedKeyNames[] = {ORRIM_NAMED_KEYS(ORRIM_NAME_ENTRY)};
constexpr std::string_view kCodeNames[] = {ORRIM_KEY_CODES(ORRIM_NAME_ENTRY)};
#undef ORRIM_NAME_ENTRY

// The name of the enumerator numbered i, or "Unidentified" past the table.
std::string_view name_at(std::span<const std::string_view> names, std::size_t i) {
  // The test covers numbers that no enumerator has, which a cast to the one-byte enum can produce.
  return i < names.size() ? names[i] : std::string_view("Unidentified");
}

}  // namespace

std::string_view named_key_text(NamedKey key) { return name_at(kNamedKeyNames, static_cast<std::size_t>(key)); }

std::string_view code_text(Code code) { return name_at(kCodeNames, static_cast<std::size_t>(code)); }

namespace {

// Pairs a scan code with its physical key. The scan code needs 16 bits because extended keys go
// past a byte: left Control is 0x01D and right Control is 0x11D.
struct ScanRow {
  std::uint16_t scan;
  Code code;
};

// Scan code set 1 as Windows reports it, extended keys with 0x100 added. Scan codes not listed
// belong to no key of a PC keyboard (0x55, 0x5A-0x5F, 0x111-0x118 among them).
// clang-format off
constexpr ScanRow kScanRows[] = {
    {0x001, Code::Escape},         {0x002, Code::Digit1},        {0x003, Code::Digit2},
    {0x004, Code::Digit3},         {0x005, Code::Digit4},        {0x006, Code::Digit5},
    {0x007, Code::Digit6},         {0x008, Code::Digit7},        {0x009, Code::Digit8},
    {0x00A, Code::Digit9},         {0x00B, Code::Digit0},        {0x00C, Code::Minus},
    {0x00D, Code::Equal},          {0x00E, Code::Backspace},     {0x00F, Code::Tab},
    {0x010, Code::KeyQ},           {0x011, Code::KeyW},          {0x012, Code::KeyE},
    {0x013, Code::KeyR},           {0x014, Code::KeyT},          {0x015, Code::KeyY},
    {0x016, Code::KeyU},           {0x017, Code::KeyI},          {0x018, Code::KeyO},
    {0x019, Code::KeyP},           {0x01A, Code::BracketLeft},   {0x01B, Code::BracketRight},
    {0x01C, Code::Enter},          {0x01D, Code::ControlLeft},   {0x01E, Code::KeyA},
    {0x01F, Code::KeyS},           {0x020, Code::KeyD},          {0x021, Code::KeyF},
    {0x022, Code::KeyG},           {0x023, Code::KeyH},          {0x024, Code::KeyJ},
    {0x025, Code::KeyK},           {0x026, Code::KeyL},          {0x027, Code::Semicolon},
    {0x028, Code::Quote},          {0x029, Code::Backquote},     {0x02A, Code::ShiftLeft},
    {0x02B, Code::Backslash},      {0x02C, Code::KeyZ},          {0x02D, Code::KeyX},
    {0x02E, Code::KeyC},           {0x02F, Code::KeyV},          {0x030, Code::KeyB},
    {0x031, Code::KeyN},           {0x032, Code::KeyM},          {0x033, Code::Comma},
    {0x034, Code::Period},         {0x035, Code::Slash},         {0x036, Code::ShiftRight},
    {0x037, Code::NumpadMultiply}, {0x038, Code::AltLeft},       {0x039, Code::Space},
    {0x03A, Code::CapsLock},       {0x03B, Code::F1},            {0x03C, Code::F2},
    {0x03D, Code::F3},             {0x03E, Code::F4},            {0x03F, Code::F5},
    {0x040, Code::F6},             {0x041, Code::F7},            {0x042, Code::F8},
    {0x043, Code::F9},             {0x044, Code::F10},           {0x045, Code::Pause},
    {0x046, Code::ScrollLock},     {0x047, Code::Numpad7},       {0x048, Code::Numpad8},
    {0x049, Code::Numpad9},        {0x04A, Code::NumpadSubtract}, {0x04B, Code::Numpad4},
    {0x04C, Code::Numpad5},        {0x04D, Code::Numpad6},       {0x04E, Code::NumpadAdd},
    {0x04F, Code::Numpad1},        {0x050, Code::Numpad2},       {0x051, Code::Numpad3},
    {0x052, Code::Numpad0},        {0x053, Code::NumpadDecimal}, {0x054, Code::PrintScreen},
    {0x056, Code::IntlBackslash},  {0x057, Code::F11},           {0x058, Code::F12},
    {0x059, Code::NumpadEqual},    {0x064, Code::F13},           {0x065, Code::F14},
    {0x066, Code::F15},            {0x067, Code::F16},           {0x068, Code::F17},
    {0x069, Code::F18},            {0x06A, Code::F19},           {0x06B, Code::F20},
    {0x06C, Code::F21},            {0x06D, Code::F22},           {0x06E, Code::F23},
    {0x070, Code::KanaMode},       {0x071, Code::Lang2},         {0x072, Code::Lang1},
    {0x073, Code::IntlRo},         {0x076, Code::F24},           {0x077, Code::Lang4},
    {0x078, Code::Lang3},          {0x079, Code::Convert},       {0x07B, Code::NonConvert},
    {0x07D, Code::IntlYen},        {0x07E, Code::NumpadComma},   {0x110, Code::MediaTrackPrevious},
    {0x119, Code::MediaTrackNext}, {0x11C, Code::NumpadEnter},   {0x11D, Code::ControlRight},
    {0x120, Code::AudioVolumeMute}, {0x121, Code::LaunchApp2},   {0x122, Code::MediaPlayPause},
    {0x124, Code::MediaStop},      {0x12E, Code::AudioVolumeDown}, {0x130, Code::AudioVolumeUp},
    {0x132, Code::BrowserHome},    {0x135, Code::NumpadDivide},  {0x137, Code::PrintScreen},
    {0x138, Code::AltRight},       {0x145, Code::NumLock},       {0x147, Code::Home},
    {0x148, Code::ArrowUp},        {0x149, Code::PageUp},        {0x14B, Code::ArrowLeft},
    {0x14D, Code::ArrowRight},     {0x14F, Code::End},           {0x150, Code::ArrowDown},
    {0x151, Code::PageDown},       {0x152, Code::Insert},        {0x153, Code::Delete},
    {0x15B, Code::MetaLeft},       {0x15C, Code::MetaRight},     {0x15D, Code::ContextMenu},
    {0x15E, Code::Power},          {0x15F, Code::Sleep},         {0x163, Code::WakeUp},
    {0x165, Code::BrowserSearch},  {0x166, Code::BrowserFavorites}, {0x167, Code::BrowserRefresh},
    {0x168, Code::BrowserStop},    {0x169, Code::BrowserForward}, {0x16A, Code::BrowserBack},
    {0x16B, Code::LaunchApp1},     {0x16C, Code::LaunchMail},    {0x16D, Code::MediaSelect},
    {0x1F1, Code::Lang2},          {0x1F2, Code::Lang1},
};
// clang-format on

// One byte per scan code, indexed by scan code - 1.
constexpr std::array<Code, kScanCodeCount> make_scan_table() {
  // Value initialisation fills the array with the enumerator numbered 0, Code::Unidentified. Scan
  // codes without a row therefore need no entry, as long as Unidentified stays first in
  // ORRIM_KEY_CODES.
  std::array<Code, kScanCodeCount> t{};
  // Scan code 0x001 goes to index 0 and 0x1F2, which is 498, to index 497, the last one. As the
  // table is a constant expression, a row outside 1 to 498 stops the build instead of writing out
  // of bounds. If two rows had the same scan code, the later one would win.
  for (const ScanRow& r : kScanRows) t[r.scan - 1u] = r.code;
  return t;
}

// Pairs a virtual key with its named key. Several virtual keys may share one named key, as the
// generic, left and right Shift do; key_location then tells the sides apart.
struct VkRow {
  std::uint8_t vk;
  NamedKey key;
};

namespace v = wincode::vk;
// clang-format off
constexpr VkRow kVkRows[] = {
    {v::Cancel, NamedKey::Cancel}, {v::Back, NamedKey::Backspace}, {v::Tab, NamedKey::Tab},
    {v::Clear, NamedKey::Clear}, {v::Return, NamedKey::Enter}, {v::Shift, NamedKey::Shift},
    {v::LShift, NamedKey::Shift}, {v::RShift, NamedKey::Shift}, {v::Control, NamedKey::Control},
    {v::LControl, NamedKey::Control}, {v::RControl, NamedKey::Control}, {v::Menu, NamedKey::Alt},
    {v::LMenu, NamedKey::Alt}, {v::RMenu, NamedKey::Alt}, {v::Pause, NamedKey::Pause},
    {v::Capital, NamedKey::CapsLock}, {v::Kana, NamedKey::KanaMode},
    {v::Junja, NamedKey::JunjaMode}, {v::Final, NamedKey::FinalMode},
    {v::Kanji, NamedKey::KanjiMode}, {v::Escape, NamedKey::Escape},
    {v::Convert, NamedKey::Convert}, {v::NonConvert, NamedKey::NonConvert},
    {v::Accept, NamedKey::Accept}, {v::ModeChange, NamedKey::ModeChange},
    {v::Prior, NamedKey::PageUp}, {v::Next, NamedKey::PageDown}, {v::End, NamedKey::End},
    {v::Home, NamedKey::Home}, {v::Left, NamedKey::ArrowLeft}, {v::Up, NamedKey::ArrowUp},
    {v::Right, NamedKey::ArrowRight}, {v::Down, NamedKey::ArrowDown},
    {v::Select, NamedKey::Select}, {v::Print, NamedKey::Print}, {v::Execute, NamedKey::Execute},
    {v::Snapshot, NamedKey::PrintScreen}, {v::Insert, NamedKey::Insert},
    {v::Delete, NamedKey::Delete}, {v::Help, NamedKey::Help}, {v::LWin, NamedKey::Meta},
    {v::RWin, NamedKey::Meta}, {v::Apps, NamedKey::ContextMenu}, {v::Sleep, NamedKey::Standby},
    {0x70, NamedKey::F1}, {0x71, NamedKey::F2}, {0x72, NamedKey::F3}, {0x73, NamedKey::F4},
    {0x74, NamedKey::F5}, {0x75, NamedKey::F6}, {0x76, NamedKey::F7}, {0x77, NamedKey::F8},
    {0x78, NamedKey::F9}, {0x79, NamedKey::F10}, {0x7A, NamedKey::F11}, {0x7B, NamedKey::F12},
    {v::NumLock, NamedKey::NumLock}, {v::Scroll, NamedKey::ScrollLock},
    {v::BrowserBack, NamedKey::BrowserBack}, {v::BrowserForward, NamedKey::BrowserForward},
    {v::BrowserRefresh, NamedKey::BrowserRefresh}, {v::BrowserStop, NamedKey::BrowserStop},
    {v::BrowserSearch, NamedKey::BrowserSearch},
    {v::BrowserFavorites, NamedKey::BrowserFavorites}, {v::BrowserHome, NamedKey::BrowserHome},
    {v::VolumeMute, NamedKey::AudioVolumeMute}, {v::VolumeDown, NamedKey::AudioVolumeDown},
    {v::VolumeUp, NamedKey::AudioVolumeUp}, {v::MediaNextTrack, NamedKey::MediaTrackNext},
    {v::MediaPrevTrack, NamedKey::MediaTrackPrevious}, {v::MediaStop, NamedKey::MediaStop},
    {v::MediaPlayPause, NamedKey::MediaPlayPause}, {v::LaunchMail, NamedKey::LaunchMail},
    {v::LaunchMediaSelect, NamedKey::LaunchMediaPlayer},
    {v::LaunchApp1, NamedKey::LaunchApplication1}, {v::LaunchApp2, NamedKey::LaunchApplication2},
    {v::ProcessKey, NamedKey::Process}, {v::Alphanumeric, NamedKey::Alphanumeric},
    {v::Attn, NamedKey::Attn}, {v::CrSel, NamedKey::CrSel}, {v::ExSel, NamedKey::ExSel},
    {v::ErEof, NamedKey::EraseEof}, {v::Play, NamedKey::Play}, {v::Zoom, NamedKey::ZoomToggle},
    {v::OemClear, NamedKey::Clear},
};
// clang-format on
static_assert(std::size(kVkRows) == 85);

// Both arrays have 256 entries, one for each value of an 8-bit virtual key, so a lookup needs no
// range check.
struct VkTable {
  std::array<NamedKey, 256> key{};
  // Marks the virtual keys that have a row. Without it, the zero value in key,
  // NamedKey::Unidentified, would look like an answer and the layout would not be asked.
  std::array<bool, 256> named{};
};

// Spreads the rows into the two arrays. The row for 0x70 sets key[0x70] to F1 and named[0x70] to
// true, while 0x41, the letter A, has no row and stays unnamed.
constexpr VkTable make_vk_table() {
  VkTable t{};
  for (const VkRow& r : kVkRows) {
    t.key[r.vk] = r.key;
    t.named[r.vk] = true;
  }
  return t;
}

}  // namespace

Code scan_code_to_code(std::uint32_t scan) {
  // A constexpr static is finished at compile time, so the first call has no initialisation to do
  // or to guard.
  static constexpr std::array<Code, kScanCodeCount> table = make_scan_table();
  // Must come before the subtraction: scan is unsigned, so 0 - 1 would wrap to a huge index. Scan
  // code 498 still reads index 497, and 499 is turned away.
  if (scan < 1 || scan > kScanCodeCount) return Code::Unidentified;
  // For example, 0x11C is 284, so index 283 gives NumpadEnter, while plain Enter, 0x01C, is read
  // from index 27.
  return table[scan - 1];
}

std::optional<NamedKey> virtual_key_to_key(std::uint8_t vk) {
  static constexpr VkTable table = make_vk_table();
  // Letters, digits and punctuation end here. KeyTranslator::key_for takes the empty result as its
  // cue to call process_char.
  if (!table.named[vk]) return std::nullopt;
  return table.key[vk];
}

// clang-format off
KeyLocation key_location(std::uint8_t vk, bool extended) {
  switch (vk) {
    // With Num Lock off, the numeric keypad sends the same virtual keys as the separate navigation
    // keys. Only the extended flag tells them apart: Home with the flag is the navigation key,
    // Standard, and without it the keypad's 7, Numpad.
    case v::Clear: case v::Prior: case v::Next: case v::End: case v::Home: case v::Left:
    case v::Up: case v::Right: case v::Down: case v::Insert: case v::Delete:
      return extended ? KeyLocation::Standard : KeyLocation::Numpad;
    case v::Return:
      // The flag works the other way round for Enter, since the keypad's Enter is the extended
      // one. This agrees with the scan rows, where 0x11C is NumpadEnter.
      return extended ? KeyLocation::Numpad : KeyLocation::Standard;
    // Only the sided virtual keys are matched here and in the next group. A generic Shift, Control
    // or Menu would fall through to Standard, so KeyTranslator::replace_vk first exchanges it for
    // the key its scan code stands for.
    case v::LWin: case v::LShift: case v::LControl: case v::LMenu:
      return KeyLocation::Left;
    case v::RWin: case v::RShift: case v::RControl: case v::RMenu:
      return KeyLocation::Right;
    case v::Multiply: case v::Add: case v::Subtract: case v::Decimal: case v::Divide:
    case v::AbntC2:
      return KeyLocation::Numpad;
    default:
      // Both ends are included, so all ten keypad digits match. They need no extended flag,
      // because the digits above the letters have virtual keys of their own.
      if (vk >= v::Numpad0 && vk <= v::Numpad9) return KeyLocation::Numpad;
      return KeyLocation::Standard;
  }
}
// clang-format on

}  // namespace orrim
