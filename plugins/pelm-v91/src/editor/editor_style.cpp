/*
 * Fills the toolkit's colour table from the context menu's few colours. apply_editor_style loads
 * the toolkit's dark theme, then overwrites entries with flat menu colours converted by colour, or
 * with the menu's highlight at graded opacities made by highlight and states. It writes nothing
 * but colours, so the sizes and paddings in the style it is given stay as they were.
 */
#include "plugins/pelm-v91/src/editor/editor_style.h"

#include "plugins/pelm-v91/src/editor/context_menu.h"

namespace plugin {
namespace {

ImVec4 colour(ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); }

// The menu's highlight colour at another opacity (0..255): over the dark bars it gives the
// greys of resting, hovered and pressed controls.
ImVec4 highlight(int alpha) {
  // The opacity replaces the one packed in kHighlight; it does not multiply it. highlight(64) sets
  // w to 64 / 255, about 0.25.
  ImVec4 c = colour(menu_colour::kHighlight);
  c.w = static_cast<float>(alpha) / 255.0f;
  return c;
}

// A control's resting, hovered and pressed colours: the highlight ever more opaque.
void states(ImVec4* c, ImGuiCol resting, ImGuiCol hovered, ImGuiCol active) {
  // Out of 255 these are about 16, 25 and 38 percent opaque, so what lies beneath still shows
  // through a pressed control.
  c[resting] = highlight(40);
  c[hovered] = highlight(64);
  c[active] = highlight(96);
}

}  // namespace

void apply_editor_style(ImGuiStyle& style) {
  using namespace menu_colour;
  // Has to run first: it rewrites the colour table, so a later call would undo the entries below.
  // An entry not assigned here keeps its dark-theme value.
  ImGui::StyleColorsDark(&style);
  ImVec4* c = style.Colors;
  const ImVec4 background = colour(kBackground);
  const ImVec4 line = colour(kLine);
  const ImVec4 title = colour(kTitle);
  const ImVec4 item = colour(kItem);
  const ImVec4 selected = colour(kItemSelected);
  const ImVec4 none(0, 0, 0, 0);

  c[ImGuiCol_Text] = item;
  c[ImGuiCol_TextDisabled] = colour(kItemDisabled);
  c[ImGuiCol_WindowBg] = background;
  c[ImGuiCol_ChildBg] = none;
  c[ImGuiCol_PopupBg] = background;
  c[ImGuiCol_Border] = line;
  c[ImGuiCol_BorderShadow] = none;
  c[ImGuiCol_FrameBg] = background;
  // Input frames rest on the plain background, so hover and press sit one step lower than in
  // states: 40 and 64, not 64 and 96.
  c[ImGuiCol_FrameBgHovered] = highlight(40);
  c[ImGuiCol_FrameBgActive] = highlight(64);
  c[ImGuiCol_TitleBg] = background;
  c[ImGuiCol_TitleBgActive] = background;
  c[ImGuiCol_TitleBgCollapsed] = background;
  c[ImGuiCol_MenuBarBg] = background;
  c[ImGuiCol_ScrollbarBg] = background;
  c[ImGuiCol_ScrollbarGrab] = line;
  c[ImGuiCol_ScrollbarGrabHovered] = title;
  c[ImGuiCol_ScrollbarGrabActive] = item;
  c[ImGuiCol_CheckMark] = selected;
  c[ImGuiCol_SliderGrab] = title;
  c[ImGuiCol_SliderGrabActive] = item;
  states(c, ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive);
  states(c, ImGuiCol_Header, ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive);
  c[ImGuiCol_Separator] = line;
  c[ImGuiCol_SeparatorHovered] = title;
  c[ImGuiCol_SeparatorActive] = item;
  states(c, ImGuiCol_ResizeGrip, ImGuiCol_ResizeGripHovered, ImGuiCol_ResizeGripActive);
  states(c, ImGuiCol_Tab, ImGuiCol_TabHovered, ImGuiCol_TabActive);
  c[ImGuiCol_TabUnfocused] = highlight(24);
  c[ImGuiCol_TabUnfocusedActive] = highlight(40);
  c[ImGuiCol_PlotLines] = title;
  c[ImGuiCol_PlotLinesHovered] = selected;
  c[ImGuiCol_PlotHistogram] = title;
  c[ImGuiCol_PlotHistogramHovered] = selected;
  c[ImGuiCol_TableHeaderBg] = background;
  c[ImGuiCol_TableBorderStrong] = line;
  c[ImGuiCol_TableBorderLight] = line;
  c[ImGuiCol_TableRowBg] = none;
  c[ImGuiCol_TableRowBgAlt] = highlight(12);
  c[ImGuiCol_TextSelectedBg] = highlight(64);
  c[ImGuiCol_DragDropTarget] = selected;
  c[ImGuiCol_NavHighlight] = item;
  c[ImGuiCol_NavWindowingHighlight] = selected;
  c[ImGuiCol_NavWindowingDimBg] = highlight(24);
  c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 0.5f);
}

}  // namespace plugin
