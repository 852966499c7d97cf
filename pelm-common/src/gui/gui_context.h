// One GUI toolkit context as the editor sees it: the toolkit's own context (owned), its
// texture registry, its display density and the font families installed on it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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

  // Whether a text field has the keyboard (the toolkit's text-input flag of this frame).
  bool wants_keyboard_input() const;

  // Repaint requests made during a frame: another frame at the next tick, or one after a
  // duration in seconds (the shortest of a frame's requests). The adapter takes them after
  // each frame.
  void request_repaint() { repaint_now_ = true; }
  void request_repaint_after(double seconds);
  struct RepaintRequest {
    bool now = false;
    std::optional<double> after;
  };
  RepaintRequest take_repaint_request();

  // Font sets: counted per install so a renderer knows when to upload the atlas again; an
  // install asked for inside a frame waits for the frame's end (see install_fonts).
  uint64_t font_generation() const { return font_generation_; }
  void count_font_install() { ++font_generation_; }
  bool fonts_pending() const { return fonts_pending_; }
  void set_fonts_pending(bool pending) { fonts_pending_ = pending; }

 private:
  ImGuiContext* imgui_;
  std::shared_ptr<TextureRegistry> textures_;
  float pixels_per_point_ = 1.0f;
  FontFamilies fonts_;
  bool repaint_now_ = false;
  std::optional<double> repaint_after_;
  uint64_t font_generation_ = 0;
  bool fonts_pending_ = false;
};

}  // namespace common
