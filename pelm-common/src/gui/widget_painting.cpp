/*
 * Draws photographed-panel widgets into the view's painter. Callers give centres and sizes in
 * panel units; view.at() turns corners into screen points, and lengths such as strokes and radii
 * are scaled by view.s. Sprites and pictures go through image_uv(), which picks part of a texture
 * by UV, while the button overlay and the LED are plain rectangles. Nothing is kept between calls.
 */
#include "pelm-common/src/gui/widget_painting.h"

#include <algorithm>
#include <cmath>

namespace common {
namespace {

// Colours, unmultiplied as the toolkit blends them (source alpha); (182, 182, 182, 120)
// premultiplied is white at alpha 120 once its channels are cut to 255.
constexpr ImU32 kPressedFill = IM_COL32(0, 0, 0, 95);
constexpr ImU32 kPressedBand = IM_COL32(0, 0, 0, 120);
constexpr ImU32 kHoverOutline = IM_COL32(255, 255, 255, 120);
constexpr ImU32 kLedGreen = IM_COL32(120, 255, 120, 255);
constexpr ImU32 kLedRed = IM_COL32(255, 55, 35, 255);
constexpr ImU32 kLedAmber = IM_COL32(255, 200, 60, 255);
constexpr ImU32 kGlint = IM_COL32(255, 255, 255, 120);

// A null handle draws nothing, so a picture that is not there leaves a gap instead of a null
// dereference.
void image_uv(const PanelView& v, const TextureHandle& t, ImVec2 a, ImVec2 b, ImVec2 uv0, ImVec2 uv1) {
  if (t != nullptr) v.painter->AddImage(t->id, a, b, uv0, uv1);
}

}  // namespace

int knob_frame_index(float value) {
  const float v = std::clamp(value, 0.0f, 1.0f);
  // For example 0.503 gives 100.6, which rounds to frame 101.
  return std::min(static_cast<int>(std::round(v * static_cast<float>(kKnobLastFrame))), kKnobLastFrame);
}

float corner_radius(const PanelView& view, float k) { return std::clamp(std::round(k * view.s), 0.0f, 255.0f); }

void draw_knob_frame(const PanelView& view, const TextureHandle& sheet, float cx, float cy, float size, float value) {
  const int frame = knob_frame_index(value);
  // Frame 100 sits in column 10 (100 % 15) of row 6 (100 / 15); the last frame, 200, in column 5
  // of row 13. The division must stay in integers to give a whole row.
  const auto col = static_cast<float>(frame % kKnobSheetColumns);
  const auto row = static_cast<float>(frame / kKnobSheetColumns);
  const float h = size / 2;
  image_uv(view, sheet, view.at(cx - h, cy - h), view.at(cx + h, cy + h),
           ImVec2(col / kKnobSheetColumns, row / kKnobSheetRows),
           ImVec2((col + 1) / kKnobSheetColumns, (row + 1) / kKnobSheetRows));
}

void draw_two_state_sprite(const PanelView& view, const TextureHandle& sprite, float cx, float cy, float size,
                           bool on) {
  const float h = size / 2;
  // The frames are stacked, so V runs 0 to 0.5 for off and 0.5 to 1 for on.
  const float v0 = on ? 0.5f : 0.0f;
  image_uv(view, sprite, view.at(cx - h, cy - h), view.at(cx + h, cy + h), ImVec2(0, v0), ImVec2(1, v0 + 0.5f));
}

void button_overlay(const PanelView& view, float cx, float cy, float width, float height, bool pressed, bool hovered) {
  const ImVec2 a = view.at(cx - width / 2, cy - height / 2);
  const ImVec2 b = view.at(cx + width / 2, cy + height / 2);
  const float r = corner_radius(view, 0.25f);
  if (pressed) {
    view.painter->AddRectFilled(a, b, kPressedFill, r);
    // A darker strip 0.9 units high along the top edge, blended over the fill just drawn.
    view.painter->AddRectFilled(a, ImVec2(b.x, a.y + 0.9f * view.s), kPressedBand, r);
  }
  if (hovered) {
    // Outline outside the grown rectangle: the stroke's inner edge on it.
    const float grow = 0.35f * view.s;
    const float w = std::max(0.2f * view.s, 1.0f);
    // A stroke is centred on its path, so the path moves out by half the stroke width. At s = 10,
    // grow is 3.5 and w is 2, so d is 4.5 and the stroke covers 3.5 to 5.5 points outside the
    // button.
    const float d = grow + w / 2;
    view.painter->AddRect(ImVec2(a.x - d, a.y - d), ImVec2(b.x + d, b.y + d), kHoverOutline, corner_radius(view, 0.4f),
                          0, w);
  }
}

void led_widget(const PanelView& view, float cx, float cy, int kind, bool lit) {
  if (!lit) return;
  constexpr float kW = 2.6f, kH = 1.3f;
  const ImU32 colour = kind == 1 ? kLedGreen : kind == 2 ? kLedRed : kLedAmber;
  const ImVec2 a = view.at(cx - kW / 2, cy - kH / 2);
  const ImVec2 b = view.at(cx + kW / 2, cy + kH / 2);
  view.painter->AddRectFilled(a, b, colour, corner_radius(view, 0.2f));
  const ImVec2 g(a.x + 0.3f * view.s, a.y + 0.2f * view.s);
  // The glint takes half the LED's width and 30% of its height: at s = 10, 13 x 3.9 points on a 26
  // x 13 LED.
  view.painter->AddRectFilled(g, ImVec2(g.x + (b.x - a.x) / 2, g.y + (b.y - a.y) * 0.3f), kGlint,
                              corner_radius(view, 0.1f));
}

void draw_scaled_image(const ScaledImage& image, const PanelView& view, float width, float height) {
  // With a reduced density of 2 the switch is at 2.08: s = 2 draws the reduced picture, s = 2.1
  // the full one.
  const TextureHandle& t = draws_full_image(image, view.s) ? image.full : image.reduced;
  image_uv(view, t, view.at(0, 0), view.at(width, height), ImVec2(0, 0), ImVec2(1, 1));
}

}  // namespace common
