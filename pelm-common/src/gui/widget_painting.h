// Painting for the widget kit of photographed panels: knob-sheet frames, two-state sprites,
// the pressed look of a photographed button, painted LEDs and two-resolution pictures. Panel
// units, PanelView and R(k) corner radii as the board panel uses them.
#pragma once

#include "imgui/imgui.h"
#include "pelm-common/src/gui/knob_sprites.h"
#include "pelm-common/src/gui/panel_view.h"
#include "pelm-common/src/gui/textures.h"

namespace common {

// A knob sheet: 15 columns x 14 rows of frames read row by row, frames 0 (value 0) to 200.
inline constexpr int kKnobSheetColumns = 15;
inline constexpr int kKnobSheetRows = 14;
inline constexpr int kKnobLastFrame = 200;

// min(round(clamp(value, 0, 1) x 200), 200).
int knob_frame_index(float value);

// R(k): k x s points to the nearest whole number, within 0..255.
float corner_radius(const PanelView& view, float k);

// One frame of a knob sheet over a size x size square centred on (cx, cy), untinted.
void draw_knob_frame(const PanelView& view, const TextureHandle& sheet, float cx, float cy, float size, float value);

// The top (off) or bottom (on) half of a two-state sprite over a size x size square.
void draw_two_state_sprite(const PanelView& view, const TextureHandle& sprite, float cx, float cy, float size, bool on);

// The pressed look and hover outline of a photographed button of width x height units.
void button_overlay(const PanelView& view, float cx, float cy, float width, float height, bool pressed, bool hovered);

// A painted LED of 2.6 x 1.3 units with a glint; kind 1 green, 2 red, any other amber.
void led_widget(const PanelView& view, float cx, float cy, int kind, bool lit);

// The picture over origin .. origin + s (width, height): the reduced one while s is at most
// 1.04 times its density, else the full one (the view's scale alone, not the display's).
void draw_scaled_image(const ScaledImage& image, const PanelView& view, float width, float height);

// Which of the two the rule above picks.
constexpr bool draws_full_image(const ScaledImage& image, float s) { return s > 1.04f * image.reduced_density; }

}  // namespace common
