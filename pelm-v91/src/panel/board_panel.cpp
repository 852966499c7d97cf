/*
 * Paints one board's panel and, in the same pass, senses its controls and turns the input into
 * parameter gestures. Drawing runs back to front, from the photograph through markers and faders
 * to the buttons, LED and logo, so later steps cover earlier ones. Positions, drag rules and LED
 * timing come from the panel model, while ids, colours and painting are settled here. What
 * outlives a frame is kept outside: the drag and LED hold with the caller, the wheel remainders in
 * the toolkit's storage. The drag must be synchronised before the fader loop and closed off after
 * it.
 */
#include "pelm-v91/src/panel/board_panel.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "imgui/imgui_internal.h"

namespace pelm {
namespace {

using common::draw_text_at;
using common::draw_text_in;
using common::sense_control;

using namespace panel_colour;

// R(k): k x s points to the nearest whole number, within 0..255.
float radius(const PanelView& v, float k) { return std::clamp(std::round(k * v.s), 0.0f, 255.0f); }

// Hashes the kind with the panel's id as seed, then the board index, so the same button has a
// different id on each board and in each panel.
ImGuiID child_id(ImGuiID panel_id, const char* kind, int board) {
  const ImGuiID base = ImHashStr(kind, 0, panel_id);
  return ImHashData(&board, sizeof board, base);
}

// The length is passed because a string_view need not end in a null character. ImHashStr reads a
// length of 0 as "null-terminated", so slot_id must not be empty.
ImGuiID fader_id(ImGuiID panel_id, int board, std::string_view slot_id) {
  const ImGuiID base = ImHashData(&board, sizeof board, ImHashStr("fader", 0, panel_id));
  return ImHashStr(slot_id.data(), slot_id.size(), base);
}

// The wheel accumulator of a slot, the same for both boards.
ImGuiID wheel_id(ImGuiID panel_id, std::string_view slot_id) {
  return ImHashStr(slot_id.data(), slot_id.size(), ImHashStr("wheel", 0, panel_id));
}

// Mixed units: the rectangle is in panel units and goes through view.at, but the rounding is
// already in points, as radius() returns it.
void fill(const PanelView& v, Rect r, ImU32 c, float rounding) {
  v.painter->AddRectFilled(v.at(r.x0, r.y0), v.at(r.x1, r.y1), c, rounding);
}

// Outline drawn outside the rectangle a..b (points), `width` points wide.
void outline(const PanelView& v, ImVec2 a, ImVec2 b, ImU32 c, float rounding, float width) {
  const float h = width / 2;
  v.painter->AddRect(ImVec2(a.x - h, a.y - h), ImVec2(b.x + h, b.y + h), c, rounding, 0, width);
}

void image(const PanelView& v, const common::TextureHandle& t, ImVec2 a, ImVec2 b) {
  // A picture without a texture is left out; sensing is separate, so its control still works.
  if (t != nullptr) v.painter->AddImage(t->id, a, b);
}

// Moves a point along both axes by d points. Used with -d on the top-left corner and +d on the
// bottom-right one, it widens a rectangle on all sides.
ImVec2 grown(ImVec2 p, float d) { return ImVec2(p.x + d, p.y + d); }

// How a photographed button at pos .. pos + size (units) takes the pointer and is drawn.
struct ButtonLook {
  Vec2 hit;              // the hit rectangle reaches this far beyond the button (x, y), units
  Rect picture;          // the picture reaches this far beyond it (left, top, right, bottom), units
  float outline_radius;  // hover outline, 0.3 s points outside the button: corner radius R(k)
  float outline_width;   // and line width max(k s, 1) points
  ImU32 outline_colour;
};

// Senses the button, paints its picture and, while hovered, its outline.
ControlInput photo_button(const PanelView& view, ImGuiID id, Vec2 pos, Vec2 size, const ButtonLook& look,
                          const common::TextureHandle& picture) {
  const ControlInput in = sense_control(view, id, {pos.x - look.hit.x, pos.y - look.hit.y},
                                        {pos.x + size.x + look.hit.x, pos.y + size.y + look.hit.y});
  image(view, picture, view.at(pos.x - look.picture.x0, pos.y - look.picture.y0),
        view.at(pos.x + size.x + look.picture.x1, pos.y + size.y + look.picture.y1));
  if (in.hovered) {
    // In points: at a scale of 4 the gap is 1.2 points and a 0.25-unit line is 1 point wide; at a
    // scale of 2 that line would be 0.5 and is raised to 1.
    const float d = 0.3f * view.s;
    outline(view, grown(view.at(pos), -d), grown(view.at(pos.x + size.x, pos.y + size.y), d), look.outline_colour,
            radius(view, look.outline_radius), std::max(look.outline_width * view.s, 1.0f));
  }
  return in;
}

}  // namespace

// Built from the same constants as the text calls below, so a size added or changed there has to
// be matched here.
std::vector<common::FontSize> panel_font_sizes(float s) {
  return {{"", kLabelTextSize * s}, {"", kVersionTextSize * s}, {std::string(kModeFamily), kModeTextSize * s}};
}

bool draw_board_panel(const std::array<PanelSkin, 2>& skins, const PanelView& view, ImGuiID panel_id,
                      const PanelParams& params, bool panel_right, std::span<std::atomic<float>, 2> clips,
                      FaderDrag& drag, float& led_hold, float dt, ParamGestures& gestures) {
  const bool stereo = params.stereo();
  // In LINK this is board 0 whatever panel_right says, and `other` is then not used.
  const int board = shown_board(panel_right, stereo);
  const int other = 1 - board;
  const PanelSkin& skin = skins[static_cast<size_t>(board)];
  const FaderTable& table = *skin.faders;
  const bool power_on = params.normalized(params.power_param()) >= 0.5f;
  ImGuiStorage* store = ImGui::GetStateStorage();

  // 1. Photograph.
  const float ppp = ImGui::GetIO().DisplayFramebufferScale.x;
  image(view, draws_full_photo(ppp, view.s) ? skin.bg : skin.bg_s, view.at(0, 0), view.at(kPanelWidth, kPanelHeight));

  // 2. Markers of the other board.
  if (stereo) {
    // Drawn before the faders so that the caps cover them. The shown board's table supplies the
    // slots and the other board only the values, so a marker lies in the slot of the same id.
    for (size_t k = 0; k < table.size(); ++k) {
      if (auto m = other_board_marker(table, k, other, params)) fill(view, *m, kMarker, radius(view, 0.3f));
    }
  }

  // 3. Faders. A gesture begun on a board no longer shown is ended first.
  sync_fader_drag(drag, table, board, params, gestures);
  bool any_dragged = false;
  const float line_w = std::max(0.16f * view.s, 1.0f);
  for (size_t k = 0; k < table.size(); ++k) {
    const FaderSlot& slot = table[k];
    // Looked up by slot id, not by k: the right table is mirrored, so k = 0 is "band_29" on the
    // left board and "level" on the right.
    const ParamId p = params.fader_param(board, slot.id);
    // The cap is painted from the value read here, before fader_frame applies this frame's input.
    const FaderGeometry g = fader_geometry(slot, params.normalized(p));
    const ControlInput in = sense_control(view, fader_id(panel_id, board, slot.id), {g.hit.x0, g.hit.y0},
                                          {g.hit.x1, g.hit.y1});
    any_dragged |= in.dragged;

    const float grow = 0.18f;  // shadow: 0.18 s points on every side
    fill(view, Rect{g.cap.x0 - grow, g.cap.y0 - grow, g.cap.x1 + grow, g.cap.y1 + grow}, kCapShadow,
         radius(view, 0.35f));
    ImU32 cap = slot.colour == "red" ? kCapRed : kCapGrey;
    // Replaces only the alpha byte and keeps the colour: 153 / 255 = 0.6.
    if (!power_on) cap = (cap & ~IM_COL32_A_MASK) | (kCapDimAlpha << IM_COL32_A_SHIFT);
    fill(view, g.cap, cap, radius(view, 0.3f));
    view.painter->AddLine(view.at(g.cx - 0.437f, g.cy), view.at(g.cx + 0.437f, g.cy), kCapLine, line_w);

    const ImGuiID wid = wheel_id(panel_id, slot.id);
    float acc = store->GetFloat(wid, 0.0f);
    const FaderResult r = fader_frame(table, k, board, in, ViewY{view.origin.y, view.s}, params, drag, acc, gestures);
    // fader_frame changes acc only when the wheel moves over a hovered fader, so this condition
    // loses no remainder and leaves untouched slots without a storage entry.
    if (in.wheel_dy != 0.0f && in.hovered) store->SetFloat(wid, acc);
    if (r.show_value_box) {
      const float yb = r.value_box_y;
      fill(view, Rect{g.cx - 5.5f, yb - 1.5f, g.cx + 5.5f, yb + 1.5f}, kValueBox, radius(view, 0.6f));
      draw_text_at(view, g.cx, yb, params.value_text(p).c_str(), kLabelTextSize, kValueText);
    }
  }
  // 4. Gesture bookkeeping.
  fader_frame_end(drag, any_dragged, gestures);

  // 5. EQ button.
  {
    const ParamId eq = params.eq_on_param(board);
    const bool on = params.normalized(eq) >= 0.5f;
    const Vec2 pos = skin.bypass_pos;
    const Vec2 size = skin.bypass_size;
    const ButtonLook look{{0.4f, 0.4f}, {0.5f, 1.4f, 0.5f, 1.7f}, 0.4f, 0.25f, kEqHover};
    const ControlInput in = photo_button(view, child_id(panel_id, "eq", board), pos, size, look,
                                         on ? skin.byp_on : skin.byp_off);
    if (in.hovered) {
      draw_text_at(view, pos.x + size.x / 2, pos.y + size.y + 2.6f, on ? "EQ ON" : "EQ OFF \u2014 bypassed",
                   kLabelTextSize, kEqLabel);
    }
    // The picture and text above used the value from before the click.
    if (in.clicked) toggle_param(eq, params, gestures);
  }

  // 6. POWER button: a pill.
  {
    const Vec2 pos = skin.power_pos;
    const Vec2 size = skin.power_size;
    // A corner radius of half the height rounds the ends fully: a button 4 units high gets 2
    // units, scaled and rounded to whole points.
    const ButtonLook look{{3.6f, 0.8f}, {0.8f, 0.8f, 0.8f, 0.8f}, 0.5f * size.y, 0.2f, kPowerHover};
    const ControlInput in = photo_button(view, child_id(panel_id, "pwr", board), pos, size, look,
                                         power_on ? skin.link_on : skin.link_off);
    // The parameter takes no board index, so either board's button switches the same POWER.
    if (in.clicked) toggle_param(params.power_param(), params, gestures);
  }

  // 7. Mode label.
  {
    const char* text = !stereo ? "LINK  L + R" : (board == 1 ? "RIGHT" : "LEFT");
    draw_text_in(view, kModeFamily, skin.power_pos.x + skin.power_size.x / 2,
                 skin.power_pos.y + skin.power_size.y + 2.6f, text, kModeTextSize, stereo ? kModeStereo : kModeLink);
  }

  // 8. Clip LED.
  if (clip_led_frame(clips, stereo, board, led_hold, dt, power_on)) {
    image(view, skin.led, view.at(skin.led_pos.x - 4.5f, skin.led_pos.y - 4.5f),
          view.at(skin.led_pos.x + 4.5f, skin.led_pos.y + 4.5f));
  }

  // 9. Logo.
  const Vec2 lp = skin.logo_pos;
  const Vec2 ls = skin.logo_size;
  const ControlInput logo = sense_control(view, child_id(panel_id, "logo-about", board), lp,
                                          {lp.x + ls.x, lp.y + ls.y});
  if (logo.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // The copy supplies the null-terminated text that a string_view does not promise.
    const std::string version(kVersionLabel);
    draw_text_at(view, lp.x + ls.x / 2, lp.y + ls.y + 1.2f, version.c_str(), kVersionTextSize, kVersion);
  }
  return logo.clicked;
}

}  // namespace pelm
