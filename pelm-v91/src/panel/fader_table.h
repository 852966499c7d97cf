// The fader tables of both boards' panels, in panel units: a 348 x 58.025 panel, origin at the
// top-left corner of the photograph, y downwards; one unit is 3945 / 348 pixels of the
// full-size photograph.
#pragma once

#include <array>
#include <string_view>

#include "pelm-common/src/gui/panel_point.h"

namespace pelm {

inline constexpr float kPanelWidth = 348.0f;
inline constexpr float kPanelHeight = 58.025f;
inline constexpr float kPhotoPixelsPerUnit = 3945.0f / 348.0f;

using common::Vec2;

// One fader's slot: which parameter of the board it drives ("band_1".."band_29" or "level"),
// its cap colour name ("grey" or "red") and the slot rectangle.
struct FaderSlot {
  std::string_view id;
  std::string_view colour;
  float x;
  float y;
  float w;
  float h;
};

inline constexpr size_t kFaderCount = 30;
using FaderTable = std::array<FaderSlot, kFaderCount>;

namespace detail {
inline constexpr float kSlotY = 11.3f;
inline constexpr float kSlotW = 1.6f;
inline constexpr float kSlotH = 36.4f;
constexpr FaderSlot grey(std::string_view id, float x) { return {id, "grey", x, kSlotY, kSlotW, kSlotH}; }
}  // namespace detail

// Left board: the highest band at the left, the level fader at the far right. The band slots
// step by 209 / 28 units (66.2 + 7.4642857 k, written with three decimals).
inline constexpr FaderTable LEFT_FADERS = {
    detail::grey("band_29", 66.2f),
    detail::grey("band_28", 73.664f),
    detail::grey("band_27", 81.129f),
    detail::grey("band_26", 88.593f),
    detail::grey("band_25", 96.057f),
    detail::grey("band_24", 103.521f),
    detail::grey("band_23", 110.986f),
    detail::grey("band_22", 118.45f),
    detail::grey("band_21", 125.914f),
    detail::grey("band_20", 133.379f),
    detail::grey("band_19", 140.843f),
    detail::grey("band_18", 148.307f),
    detail::grey("band_17", 155.771f),
    detail::grey("band_16", 163.236f),
    detail::grey("band_15", 170.7f),
    detail::grey("band_14", 178.164f),
    detail::grey("band_13", 185.629f),
    detail::grey("band_12", 193.093f),
    detail::grey("band_11", 200.557f),
    detail::grey("band_10", 208.021f),
    detail::grey("band_9", 215.486f),
    detail::grey("band_8", 222.95f),
    detail::grey("band_7", 230.414f),
    detail::grey("band_6", 237.879f),
    detail::grey("band_5", 245.343f),
    detail::grey("band_4", 252.807f),
    detail::grey("band_3", 260.271f),
    detail::grey("band_2", 267.736f),
    detail::grey("band_1", 275.2f),
    FaderSlot{"level", "red", 291.2f, detail::kSlotY, detail::kSlotW, detail::kSlotH},
};

namespace detail {
constexpr FaderTable mirror(const FaderTable& t) {
  FaderTable out{};
  for (size_t k = 0; k < t.size(); ++k) {
    const FaderSlot& s = t[t.size() - 1 - k];
    out[k] = FaderSlot{s.id, s.colour, kPanelWidth - s.x - s.w, s.y, s.w, s.h};
  }
  return out;
}
}  // namespace detail

// Right board: the mirror image, rows in reverse order ("level" first), x = 348 - x - w.
inline constexpr FaderTable RIGHT_FADERS = detail::mirror(LEFT_FADERS);

}  // namespace pelm
