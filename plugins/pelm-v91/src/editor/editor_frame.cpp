/*
 * Runs one frame of the plugin editor: a top bar with the preset controls, the board panel fitted
 * into the rest, then the context menu and about box over them. prepare_editor_frame belongs
 * before the frame, since fonts installed during it serve only the next one; editor_update then
 * does the work in a fixed order. Parameter edits go through a binding and gesture object made
 * afresh for each frame, while EditorState holds what must last, such as skins, browser and open
 * flags. The preset selection and panel side are shared values, copied in or out under their
 * locks.
 */
#include "plugins/pelm-v91/src/editor/editor_frame.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "imgui/imgui_internal.h"
#include "pelm-common/src/gui/about_box.h"
#include "pelm-common/src/gui/fonts.h"
#include "pelm-common/src/gui/preset_bar.h"
#include "pelm-v91/src/panel/board_panel.h"
#include "plugins/pelm-v91/src/editor/context_menu.h"
#include "plugins/pelm-v91/src/editor/editor_style.h"
#include "plugins/pelm-v91/src/editor/param_binding.h"
#include "plugins/pelm-v91/src/editor/window_editor.h"
#include "plugins/pelm-v91/src/lib/eq_preset_config.h"
#include "plugins/pelm-v91/src/lib/identity.h"

namespace plugin {
namespace {

// The literal is broken after \xB1 because a hex escape takes every hex digit that follows and
// would swallow the 12.
constexpr const char kDescription[] =
    "Twenty-nine band filters on the ISO third-octave centres from 31.5 Hz to 20 kHz, each a gyrator-simulated "
    "inductor with a series capacitor hanging off a fader between the two sides of a summing amplifier: "
    "\xC2\xB1"
    "12 dB per band, overlapping and interacting like the real circuit. LEVEL and EQ ON as on the hardware. "
    "Real-time component-level model of the whole board. Right-click menu: oversampling OFF / 2\xC3\x97 / "
    "4\xC3\x97, transformer, LINK / STEREO.";

// Converting a float outside the target's range is undefined, so both ends are caught first. The
// negated test also sends NaN to 0. The upper bound is 2^32 because the largest 32-bit value has
// no exact float.
std::uint32_t saturate_u32(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// "https://host/path" -> "host/path" as the link's text.
std::string web_host(std::string_view url) {
  const std::size_t p = url.find("://");
  return std::string(p == std::string_view::npos ? url : url.substr(p + 3));
}

const common::AboutMaker& about_maker() {
  // Built on the first call and kept, so the returned reference stays valid from frame to frame.
  static const common::AboutMaker maker{web_host(kMakerUrl), kMakerUrl, kContactEmail,
                                        "\xC2\xA9 DROVEN Plugin. All rights reserved.", &open_web_link};
  return maker;
}

// Returns a copy, so the lock is held only for the read and not while the browser works with the
// selection.
common::PresetSelection read_selection(const EqParams& p) {
  std::shared_lock<std::shared_mutex> g(p.preset->lock);
  const Selected& s = p.preset->value;
  return common::PresetSelection{s.category, s.name, s.user};
}

void write_selection(EqParams& p, const common::PresetSelection& s) {
  std::unique_lock<std::shared_mutex> g(p.preset->lock);
  p.preset->value = Selected{s.category, s.name, s.user};
}

bool read_panel_right(const EqParams& p) {
  std::shared_lock<std::shared_mutex> g(p.panel_right->lock);
  return p.panel_right->value;
}

// The context's style and fonts, set together: for a new context, and again when the window
// or the display asks for other font sizes.
void install_look(common::GuiContext& gui, const std::vector<common::FontSize>& sizes) {
  gui.io();
  apply_editor_style(ImGui::GetStyle());
  common::install_fonts(gui, sizes);
}

// NoBringToFrontOnFocus keeps a click on the bar or the panel from raising that window over the
// menu.
constexpr ImGuiWindowFlags kFixedPanel = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

// Holds references into editor_update's locals and is filled by position, so it must not outlive
// the call and its field order must match the initialiser there.
struct CentralArgs {
  common::GuiContext& gui;
  EditorState& state;
  EqParams& params;
  bool panel_right;
  pelm::ClipIndicators& clips;
  float dt;
  EqParamBinding& binding;
  SetterGestures& gestures;
};

void central_panel(const CentralArgs& a) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // The drawable area is the overlap of the window's clip rectangle and the viewport.
  const ImVec2 min(std::max(window->ClipRect.Min.x, vp->Pos.x), std::max(window->ClipRect.Min.y, vp->Pos.y));
  const ImVec2 max(std::min(window->ClipRect.Max.x, vp->Pos.x + vp->Size.x),
                   std::min(window->ClipRect.Max.y, vp->Pos.y + vp->Size.y));
  const float w = max.x - min.x;
  const float h = max.y - min.y;
  const PanelFit fit = fit_panel(w, h);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(min, max);
  dl->AddRectFilled(min, max, kCentralFill);

  // Under the panel's controls, which are created later and take the clicks that land on them.
  const ImGuiID area_id = ImGui::GetID("##central-area");
  // An empty overlap would give max below min; the hit area then collapses to zero size instead of
  // turning inside out.
  const ImRect area(min, ImVec2(std::max(max.x, min.x), std::max(max.y, min.y)));
  ImGui::ItemAdd(area, area_id);
  bool hovered = false;
  bool held = false;
  // Reacts to the press of the right button, not its release, so the menu opens and is drawn
  // within the same frame. The overlap flag leaves hover to controls created later.
  const bool secondary = ImGui::ButtonBehavior(area, area_id, &hovered, &held,
                                               static_cast<ImGuiButtonFlags>(ImGuiButtonFlags_MouseButtonRight) |
                                                   static_cast<ImGuiButtonFlags>(ImGuiButtonFlags_PressedOnClick) |
                                                   static_cast<ImGuiButtonFlags>(ImGuiButtonFlags_AllowItemOverlap));
  ImGui::SetItemAllowOverlap();
  if (secondary) {
    const ImGuiIO& io = ImGui::GetIO();
    a.state.menu_open = 1;
    // Without a valid mouse position the menu opens from the middle of the area.
    a.state.menu_pos = ImGui::IsMousePosValid(&io.MousePos) ? io.MousePos : ImVec2(min.x + w / 2, min.y + h / 2);
  }

  if (a.state.skins) {
    common::PanelView view;
    view.painter = dl;
    view.origin = ImVec2(min.x + fit.offset.x, min.y + fit.offset.y);
    view.s = fit.s;
    view.fonts = &a.gui.fonts();
    const bool logo = pelm::draw_board_panel(*a.state.skins, view, ImGui::GetID("##board-panel"), a.binding,
                                             a.panel_right, a.clips.span(), a.state.drag, a.state.led_hold, a.dt,
                                             a.gestures);
    // The logo toggles the about box. Closing takes effect at once, while opening goes through
    // about_request, so that prepare_editor_frame can load the box's fonts first.
    if (logo) {
      if (a.state.about_open) a.state.about_open = false;
      else a.state.about_request = true;
    }
  }
  dl->PopClipRect();
}

}  // namespace

std::vector<common::FontSize> editor_font_sizes(ImVec2 window, bool about_open) {
  // The top bar is taken off here because fit_panel expects the panel's area alone;
  // menu_font_points subtracts it itself and so gets the full window.
  std::vector<common::FontSize> sizes = pelm::panel_font_sizes(fit_panel(window.x, window.y - kTopBarHeight).s);
  sizes.push_back({"", menu_font_points(window.x, window.y)});
  if (about_open) {
    for (common::FontSize& f : common::about_font_sizes()) sizes.push_back(std::move(f));
  }
  return sizes;
}

void prepare_editor_frame(common::GuiContext& gui, const EditorState& state) {
  // A box asked for in the last frame opens in this one.
  const bool about = state.about_open || state.about_request;
  const std::vector<common::FontSize> sizes = editor_font_sizes(gui.io().DisplaySize, about);
  // Fonts are installed again only when a needed size is missing, so an unchanged window costs
  // just the check.
  if (!common::fonts_cover(gui, sizes)) install_look(gui, sizes);
}

EditorState make_editor_state() {
  EditorState s;
  s.browser = common::PresetBrowser::create(preset_config());
  return s;
}

// The smaller ratio sets the scale and the spare room is split evenly. An area twice the panel's
// width and three times its height gives s = 2, no x offset and a y offset of half kPanelHeight. A
// NaN ratio gives way to the other one.
PanelFit fit_panel(float w, float h) {
  const float a = w / kPanelWidth;
  const float b = h / kPanelHeight;
  const float s = std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b);
  return PanelFit{s, ImVec2((w - s * kPanelWidth) * 0.5f, (h - s * kPanelHeight) * 0.5f)};
}

// Caps the step after a stall: a gap of 0.25 s counts as 0.1 s, and a negative one as 0.
float frame_step(float delta_seconds) { return std::clamp(delta_seconds, 0.0f, 0.1f); }

// The height follows from the already rounded width and is rounded up, so the panel is not
// squeezed by a lost fraction. Taking off 0.01 first keeps float noise from adding a point:
// 400.005 gives 400, while 400.5 still gives 401. The top bar is added unscaled.
std::pair<std::uint32_t, std::uint32_t> window_size_for_scale(float factor) {
  const float width = std::round(factor * static_cast<float>(kEditorWidth));
  const float height = std::ceil(width * kPanelHeight / kPanelWidth - 0.01f) + kTopBarHeight;
  return {saturate_u32(width), saturate_u32(height)};
}

void editor_update(const std::shared_ptr<common::GuiContext>& gui, fw::ParamSetter& setter, EditorState& state,
                   const EditorShared& shared, EditorShell& shell, common::PresetClock::time_point now) {
  EqParams& params = *shared.params;
  ImGuiIO& io = ImGui::GetIO();

  // 1. Keyboard capture while a text field has focus, and once more when it lost it.
  const bool wants = gui->wants_keyboard_input();
  if (wants || state.wants_keyboard_last) {
    shell.set_keyboard_capture(wants);
    state.wants_keyboard_last = wants;
  }

  // 2. Fonts and textures for a new context. The fonts are normally in place already
  // (prepare_editor_frame); one installed here is used from the next frame on.
  if (!state.skins || state.gui_context.expired() || state.gui_context.lock() != gui) {
    const std::vector<common::FontSize> sizes = editor_font_sizes(io.DisplaySize, state.about_open);
    if (!common::fonts_cover(*gui, sizes)) install_look(*gui, sizes);
    state.skins = pelm::load_panel_skins(*gui);
    // Held weakly, so the state does not keep a closed context alive; a different or expired one
    // makes the skins load again.
    state.gui_context = gui;
  }

  // The binding comes first because the gestures are built on it, and both last for this call
  // only.
  EqParamBinding binding(params, setter);
  SetterGestures gestures(binding, setter);

  // 3. The persisted selection.
  state.browser.sync_from_persisted(read_selection(params), binding, now);

  // 4. Top bar.
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(ImVec2(vp->Size.x, kTopBarHeight));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8.0f, 3.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, kTopBarFill);
  if (ImGui::Begin("##droven-top-bar", nullptr, kFixedPanel)) {
    const float row_h = ImGui::GetFrameHeight();
    // Centres the row in the bar; a row taller than the bar starts at the top instead of above it.
    ImGui::SetCursorPosY(std::max((kTopBarHeight - row_h) * 0.5f, 0.0f));
    common::preset_bar(state.browser, binding, gestures, kAccent, now);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddLine(ImVec2(vp->Pos.x, vp->Pos.y + kTopBarHeight - 0.5f),
                ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + kTopBarHeight - 0.5f),
                ImGui::GetColorU32(ImGuiCol_Separator));
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);

  // 5. Written back when the bar changed the selection.
  if (auto s = state.browser.store_selection()) write_selection(params, *s);

  // 6. Frames keep coming without input: the clip LED is read every frame.
  gui->request_repaint_after(0.033);

  // 7, 8. Time step and panel side.
  const float dt = frame_step(io.DeltaTime);
  // Copied before the panel and menu are drawn, so a side picked in the menu shows from the next
  // frame.
  const bool panel_right = read_panel_right(params);

  // 9. Central area.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x, vp->Pos.y + kTopBarHeight));
  // A window shorter than the top bar would give a negative height, so it stops at 0.
  ImGui::SetNextWindowSize(ImVec2(vp->Size.x, std::max(vp->Size.y - kTopBarHeight, 0.0f)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // No inner margin: the toolkit clips a window's items (and their hover) to its rectangle less
  // half the margin, and the panel spans the whole area.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  if (ImGui::Begin("##droven-central", nullptr, kFixedPanel | ImGuiWindowFlags_NoScrollWithMouse)) {
    central_panel(CentralArgs{*gui, state, params, panel_right, *shared.clips, dt, binding, gestures});
  }
  ImGui::End();
  ImGui::PopStyleVar(3);

  // 10. Menu, 11. about box, 12. a requested about box opens from the next frame.
  if (state.menu_open == 1) draw_context_menu(*gui, state, params, panel_right, setter, shell);
  common::AboutBox::show(*gui, state.about_open, "PELM-V91", "1.6.1", "Third-octave graphic equalizer, 29 bands",
                         kDescription, about_maker());
  // Handled after the box's own call, so a request from the logo or the menu first shows in the
  // next frame. The repaint brings that frame on without waiting for the timer.
  if (state.about_request) {
    state.about_request = false;
    state.about_open = true;
    gui->request_repaint();
  }
}

}  // namespace plugin
