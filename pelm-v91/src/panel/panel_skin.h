// One board's panel resources on a GUI context: the photograph at full size and reduced, the
// EQ (bypass) and POWER button pictures, the lit clip LED, the fader table and the layout points
// (panel units).
#pragma once

#include <array>
#include <cstdint>

#include "pelm-common/src/gui/gui_context.h"
#include "pelm-common/src/gui/textures.h"
#include "pelm-v91/src/panel/fader_table.h"

namespace pelm {

// Size of the reduced photograph, pixels.
inline constexpr uint32_t kReducedPhotoWidth = 1315;
inline constexpr uint32_t kReducedPhotoHeight = 219;

struct PanelSkin {
  common::TextureHandle bg;        // 3945 x 658
  common::TextureHandle bg_s;      // 1315 x 219
  common::TextureHandle byp_off;   // 113 x 96
  common::TextureHandle byp_on;    // 113 x 96
  common::TextureHandle link_on;   // 71 x 46, the POWER button lit
  common::TextureHandle link_off;  // 71 x 46, dark
  common::TextureHandle led;       // 102 x 102 with alpha
  const FaderTable* faders = nullptr;
  Vec2 bypass_pos{};
  Vec2 bypass_size{};
  Vec2 led_pos{};  // centre
  Vec2 power_pos{};
  Vec2 power_size{};
  Vec2 logo_pos{};
  Vec2 logo_size{};
};

// Layout points of one board, panel units.
struct PanelLayout {
  Vec2 bypass_pos;
  Vec2 bypass_size;
  Vec2 led_pos;
  Vec2 power_pos;
  Vec2 power_size;
  Vec2 logo_pos;
  Vec2 logo_size;
};

inline constexpr PanelLayout LEFT_LAYOUT = {
    {309.5f, 34.3f}, {9.0f, 5.4f},      {314.0f, 14.0f},    {32.565f, 47.466f},
    {4.685f, 2.45f}, {25.367f, 3.599f}, {29.166f, 20.309f},
};
// The bypass button and the LED mirror the left board's; the power button and the logo do not.
inline constexpr PanelLayout RIGHT_LAYOUT = {
    {29.5f, 34.3f},  {9.0f, 5.4f},       {34.0f, 14.0f},     {300.565f, 47.466f},
    {4.685f, 2.45f}, {293.367f, 3.599f}, {29.166f, 20.309f},
};

// Uploads both boards' pictures on the context; the left board's skin first. The pictures are
// decoded on the first call in the process and kept. A damaged embedded picture is fatal
// ("bg.png: ..." or "<texture name>: ...").
std::array<PanelSkin, 2> load_panel_skins(common::GuiContext& ctx);

// Physical pixels per panel unit above which the full-size photograph is drawn:
// 1.04 times the density of the reduced one (1.04 x 1315 / 348).
inline constexpr float kFullPhotoDensity = 3.929885f;

// True when the full-size photograph is to be drawn at `pixels_per_point` x `s` pixels per unit.
constexpr bool draws_full_photo(float pixels_per_point, float s) { return pixels_per_point * s > kFullPhotoDensity; }

}  // namespace pelm
