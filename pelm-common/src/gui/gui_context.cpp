#include "pelm-common/src/gui/gui_context.h"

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

ImGuiIO& GuiContext::io() const {
  ImGui::SetCurrentContext(imgui_);
  return ImGui::GetIO();
}

}  // namespace common
