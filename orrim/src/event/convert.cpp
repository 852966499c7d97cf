/*
 * Stateless conversions between window-message data and logical units, plus the cursor,
 * drop-effect and GUID text tables. Geometry runs both ways: make_geometry and rescaled start from
 * the logical size and derive pixels through physical_extent, while geometry_after_size starts
 * from pixels and derives the logical size. Both GUID texts share append_guid and differ in
 * padding and letter case.
 */
#include "orrim/src/event/convert.h"

#include <cmath>

#include "orrim/src/keys/win_codes.h"

namespace orrim {

namespace wc = wincode;

std::uint32_t physical_extent(double logical, double scale) {
  const double v = std::round(logical * scale);
  // Written as a negated test so that NaN also ends here, along with zero and negative sizes.
  if (!(v > 0.0)) return 0;
  // Clamped before the cast, because converting a double outside the target's range is undefined.
  // In range, 100.5 × 1.5 = 150.75 becomes 151.
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

WindowGeometry make_geometry(double logical_width, double logical_height, double scale) {
  WindowGeometry g;
  g.logical_width = logical_width;
  g.logical_height = logical_height;
  g.scale = scale;
  // Stored so that later pixel-to-logical conversions only multiply; scale must not be zero.
  g.scale_recip = 1.0 / scale;
  g.physical_width = physical_extent(logical_width, scale);
  g.physical_height = physical_extent(logical_height, scale);
  return g;
}

std::optional<WindowGeometry> geometry_after_size(const WindowGeometry& g, std::uint32_t width, std::uint32_t height) {
  // Compared in pixels, the unit the message carries, so rounding in the logical size cannot fake
  // a change. At scale 2 with 800 × 600 pixels, 1000 × 600 gives 500 × 300 logical points.
  if (width == g.physical_width && height == g.physical_height) return std::nullopt;
  WindowGeometry n = g;
  n.physical_width = width;
  n.physical_height = height;
  n.scale_recip = 1.0 / n.scale;
  n.logical_width = width * n.scale_recip;
  n.logical_height = height * n.scale_recip;
  return n;
}

// The pixel size is recomputed: 800 points wide going from scale 1 to 1.5 becomes 1200 pixels.
WindowGeometry rescaled(const WindowGeometry& g, double scale) {
  return make_geometry(g.logical_width, g.logical_height, scale);
}

Position logical_position(std::int32_t x, std::int32_t y, double scale_recip) {
  return {x * scale_recip, y * scale_recip};
}

Position position_from_lparam(std::int64_t lparam, double scale_recip) {
  const auto bits = static_cast<std::uint64_t>(lparam);
  // The cast to int16_t restores the sign, since a captured mouse can be left of or above the
  // client area. With low word 0xFFFF and high word 5, x is -1 and y is 5; a scale_recip of 0.5
  // makes that -0.5 and 2.5.
  const auto x = static_cast<std::int16_t>(bits & 0xFFFF);
  const auto y = static_cast<std::int16_t>((bits >> 16) & 0xFFFF);
  return logical_position(x, y, scale_recip);
}

float wheel_lines(std::uint64_t wparam) {
  // The high word is signed: 0xFF88 is -120 and gives -1 line, and 60 gives half a line.
  const auto d = static_cast<std::int16_t>((wparam >> 16) & 0xFFFF);
  return static_cast<float>(d) / 120.0f;
}

bool is_button_down(std::uint32_t m) {
  return m == wc::kLButtonDown || m == wc::kMButtonDown || m == wc::kRButtonDown || m == wc::kXButtonDown;
}

bool is_button_up(std::uint32_t m) {
  return m == wc::kLButtonUp || m == wc::kMButtonUp || m == wc::kRButtonUp || m == wc::kXButtonUp;
}

// An extra-button message passes is_button_down or is_button_up whatever its wparam, yet can still
// give none here, so callers must test the result.
std::optional<MouseButton> button_of(std::uint32_t message, std::uint64_t wparam) {
  switch (message) {
    case wc::kLButtonDown:
    case wc::kLButtonUp: return MouseButton::Left;
    case wc::kMButtonDown:
    case wc::kMButtonUp: return MouseButton::Middle;
    case wc::kRButtonDown:
    case wc::kRButtonUp: return MouseButton::Right;
    case wc::kXButtonDown:
    case wc::kXButtonUp: {
      const auto which = static_cast<std::uint16_t>((wparam >> 16) & 0xFFFF);
      if (which == wc::kXButton1) return MouseButton::Back;
      if (which == wc::kXButton2) return MouseButton::Forward;
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

std::uint32_t drop_effect_value(const EventAnswer& answer) {
  // effect has a default value in the other kinds of answer, so it must not be read for them.
  if (answer.kind != EventAnswer::Kind::AcceptDrop) return 0;
  switch (answer.effect) {
    case DropEffect::Copy: return 1;
    case DropEffect::Move: return 2;
    case DropEffect::Link: return 4;
    case DropEffect::Scroll: return 0x80000000u;
  }
  return 0;
}

std::uint16_t cursor_to_idc(CursorKind kind) {
  constexpr std::uint16_t arrow = 32512, ibeam = 32513, wait = 32514, cross = 32515;
  constexpr std::uint16_t nwse = 32642, nesw = 32643, we = 32644, ns = 32645, all = 32646;
  constexpr std::uint16_t no = 32648, hand = 32649, appstarting = 32650, help = 32651;
  using K = CursorKind;
  // Several kinds share a cursor: zoom, alias and copy fall back to the arrow, and opposite resize
  // directions use the same double arrow.
  switch (kind) {
    case K::Arrow:
    case K::ZoomIn:
    case K::ZoomOut:
    case K::Alias:
    case K::Copy: return arrow;
    case K::Hand: return hand;
    case K::Grabbing:
    case K::Move:
    case K::AllScroll: return all;
    case K::Help: return help;
    case K::Hidden: return 0;
    case K::Text:
    case K::VerticalText: return ibeam;
    case K::Busy: return wait;
    case K::BusyPointer: return appstarting;
    case K::Forbidden:
    case K::ForbiddenPointer: return no;
    case K::Cell:
    case K::Crosshair: return cross;
    case K::ResizeEast:
    case K::ResizeWest:
    case K::ResizeHorizontal:
    case K::ResizeColumn: return we;
    case K::ResizeNorth:
    case K::ResizeSouth:
    case K::ResizeVertical:
    case K::ResizeRow: return ns;
    case K::ResizeNorthEast:
    case K::ResizeSouthWest:
    case K::ResizeNeSw: return nesw;
    case K::ResizeNorthWest:
    case K::ResizeSouthEast:
    case K::ResizeNwSe: return nwse;
  }
  return arrow;
}

namespace {

// Collects digits from the lowest up, then writes them in reverse. The do loop runs at least once,
// so 0 gives one digit; 0x1A with min_digits 4 gives 001A. min_digits must not exceed 16, the size
// of buf.
void append_hex(std::string& out, std::uint64_t v, int min_digits) {
  constexpr char digits[] = "0123456789ABCDEF";
  char buf[16];
  int n = 0;
  do {
    buf[n++] = digits[v & 0xF];
    v >>= 4;
  } while (v != 0 || n < min_digits);
  while (n > 0) out.push_back(buf[--n]);
}

// The GUID in upper-case hex as data1-data2-data3-data4[0..2)-data4[2..8), each number
// padded to its full width, or without leading zeros.
void append_guid(std::string& out, const GuidParts& g, bool full_width) {
  // A minimum of 1 means no padding: the byte 0x0A is written as A instead of 0A.
  const auto width = [&](int digits) { return full_width ? digits : 1; };
  append_hex(out, g.data1, width(8));
  out += '-';
  append_hex(out, g.data2, width(4));
  out += '-';
  append_hex(out, g.data3, width(4));
  out += '-';
  append_hex(out, g.data4[0], width(2));
  append_hex(out, g.data4[1], width(2));
  out += '-';
  for (std::size_t i = 2; i < 8; ++i) append_hex(out, g.data4[i], width(2));
}

}  // namespace

std::string shell_class_name(const GuidParts& g) {
  std::string s = "Orrim-";
  append_guid(s, g, false);
  return s;
}

std::string uuid_text(const GuidParts& g) {
  std::string s;
  append_guid(s, g, true);
  for (char& c : s) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Overwrites only the version and variant bits and keeps the other 122: data3 0xABCD becomes
// 0x4BCD, and a data4[0] of 0xFF becomes 0xBF.
GuidParts make_uuid_v4(GuidParts random) {
  random.data3 = static_cast<std::uint16_t>((random.data3 & 0x0FFF) | 0x4000);
  random.data4[0] = static_cast<std::uint8_t>((random.data4[0] & 0x3F) | 0x80);
  return random;
}

}  // namespace orrim
