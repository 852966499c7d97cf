// One GUI toolkit context as the editor sees it: the toolkit's own context (owned), its
// texture registry, its display density and the font families installed on it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imgui/imgui.h"
#include "pelm-common/src/gui/textures.h"

namespace common {

// Named font families. `proportional` is the toolkit's default text font.
struct FontFamilies {
  ImFont* proportional = nullptr;
  ImFont* monospace = nullptr;
  std::vector<std::pair<std::string, ImFont*>> named;

  // The named family, or nullptr when the context has none of that name.
  ImFont* find(std::string_view family) const;
};

class GuiContext {
 public:
  // `backend` receives the textures and must outlive the context; nullptr uploads nothing.
  explicit GuiContext(TextureBackend* backend);
  ~GuiContext();
  GuiContext(const GuiContext&) = delete;
  GuiContext& operator=(const GuiContext&) = delete;

  ImGuiContext* imgui() const { return imgui_; }
  ImGuiIO& io() const;
  TextureRegistry& textures() { return *textures_; }

  // Physical pixels per logical point of the display the context draws on.
  float pixels_per_point() const { return pixels_per_point_; }
  void set_pixels_per_point(float ppp) { pixels_per_point_ = ppp; }

  FontFamilies& fonts() { return fonts_; }
  const FontFamilies& fonts() const { return fonts_; }

 private:
  ImGuiContext* imgui_;
  std::shared_ptr<TextureRegistry> textures_;
  float pixels_per_point_ = 1.0f;
  FontFamilies fonts_;
};

}  // namespace common
