// Conversions from window-message data to the shell's logical units, and the small tables the
// window procedure and the drop target answer with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "orrim/src/event/shell_event.h"

namespace orrim {

// round(logical × scale), half away from zero, clamped to 0..4294967295.
std::uint32_t physical_extent(double logical, double scale);

WindowGeometry make_geometry(double logical_width, double logical_height, double scale);

// A WM_SIZE of width × height pixels: the new geometry, or none when the size is unchanged.
std::optional<WindowGeometry> geometry_after_size(const WindowGeometry& g, std::uint32_t width, std::uint32_t height);

// The geometry at a new scale, keeping the logical size.
WindowGeometry rescaled(const WindowGeometry& g, double scale);

// Signed client coordinates packed in lParam, in logical points.
Position position_from_lparam(std::int64_t lparam, double scale_recip);

// A point in client pixels, in logical points.
Position logical_position(std::int32_t x, std::int32_t y, double scale_recip);

// signed HIWORD(wParam) / 120 lines.
float wheel_lines(std::uint64_t wparam);

// The button of a button message, or none (an XBUTTON message naming neither extra button).
std::optional<MouseButton> button_of(std::uint32_t message, std::uint64_t wparam);
bool is_button_down(std::uint32_t message);
bool is_button_up(std::uint32_t message);

// Held-button count of a window: the mouse is captured while it is above zero.
struct ButtonCount {
  std::uint64_t pressed = 0;
  void press() {
    if (pressed != UINT64_MAX) ++pressed;
  }
  // Whether this release lets the capture go (at most one button was held).
  bool release() {
    const bool last = pressed <= 1;
    if (pressed > 0) --pressed;
    return last;
  }
};

// DROPEFFECT value for the handler's answer to a drag event.
std::uint32_t drop_effect_value(const EventAnswer& answer);

// The numeric IDC_* resource id of a cursor kind; 0 for Hidden (no system cursor).
std::uint16_t cursor_to_idc(CursorKind kind);

struct GuidParts {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};
};

// "Orrim-" and the GUID with every number in upper-case hexadecimal without leading zeros.
std::string shell_class_name(const GuidParts& g);

// The RFC 4122 hyphenated lower-case text of a UUID whose bytes are those of `g` in
// network order (data1, data2, data3 big-endian, then data4).
std::string uuid_text(const GuidParts& g);

// Marks 16 random bytes as an RFC 4122 version-4 UUID.
GuidParts make_uuid_v4(GuidParts random);

}  // namespace orrim
