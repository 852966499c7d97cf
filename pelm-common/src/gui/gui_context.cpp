#include "pelm-common/src/gui/gui_context.h"

#include <algorithm>

namespace common {

ImFont* FontFamilies::find(std::string_view family) const {
  for (const auto& [name, font] : named) {
    if (name == family) return font;
  }
  return nullptr;
}

GuiContext::GuiContext(TextureBackend* backend)
    : imgui_(ImGui::CreateContext()), textures_(std::make_shared<TextureRegistry>(backend)) {
  // Settings files are the host's business, not the toolkit's.
  ImGui::GetIO().IniFilename = nullptr;
}

GuiContext::~GuiContext() {
  textures_->detach();
  ImGui::DestroyContext(imgui_);
}

bool GuiContext::wants_keyboard_input() const { return io().WantTextInput; }

void GuiContext::request_repaint_after(double seconds) {
  seconds = std::max(seconds, 0.0);
  repaint_after_ = repaint_after_ ? std::min(*repaint_after_, seconds) : seconds;
}

GuiContext::RepaintRequest GuiContext::take_repaint_request() {
  RepaintRequest r{repaint_now_, repaint_after_};
  repaint_now_ = false;
  repaint_after_.reset();
  return r;
}

ImGuiIO& GuiContext::io() const {
  ImGui::SetCurrentContext(imgui_);
  return ImGui::GetIO();
}

}  // namespace common
