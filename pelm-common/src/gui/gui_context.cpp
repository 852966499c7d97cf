/*
 * Looks up installed fonts, owns the toolkit context and gathers repaint requests. Font lookups
 * match the family name exactly and give null when nothing fits. Repaint requests build up until
 * take_repaint_request returns and clears them. io() first makes this object's context current,
 * and leaves it so.
 */
#include "pelm-common/src/gui/gui_context.h"

#include <algorithm>
#include <cmath>

namespace common {

ImFont* FontFamilies::find(std::string_view family) const {
  for (const auto& [name, font] : named) {
    if (name == family) return font;
  }
  return nullptr;
}

ImFont* FontFamilies::at(std::string_view family, float points) const {
  // The floor keeps the logarithm below finite when points is zero or negative.
  const float want = std::max(points * pixels_per_point, 1e-3f);
  ImFont* best = nullptr;
  float best_ratio = 0.0f;
  for (const FontFace& f : faces) {
    if (f.family != family) continue;
    // Nearest by ratio: 8 px text from a 9 px face beats it from a 7 px one.
    const float ratio = std::abs(std::log(f.pixels / want));
    if (best == nullptr || ratio < best_ratio) {
      best = f.font;
      best_ratio = ratio;
    }
  }
  return best;
}

GuiContext::GuiContext(TextureBackend* backend)
    : imgui_(ImGui::CreateContext()), textures_(std::make_shared<TextureRegistry>(backend)) {
  // Settings files are the host's business, not the toolkit's.
  ImGui::GetIO().IniFilename = nullptr;
}

GuiContext::~GuiContext() {
  // The registry is shared and may outlive this object, so it is detached before the toolkit
  // context goes.
  textures_->detach();
  ImGui::DestroyContext(imgui_);
}

bool GuiContext::wants_keyboard_input() const { return io().WantTextInput; }

void GuiContext::request_repaint_after(double seconds) {
  seconds = std::max(seconds, 0.0);
  // Requests for 0.5 and 0.1 seconds leave 0.1.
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
