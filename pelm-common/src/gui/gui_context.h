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

// Text of the toolkit's own widgets, in points.
inline constexpr float kDefaultTextPoints = 13.0f;

// Which characters a face is rasterised with: every range of the font set, or Basic Latin,
// Latin-1 and the general punctuation (dashes, quotes, ellipsis), enough for labels.
enum class GlyphSet : std::uint8_t { Full, Labels };

// A family ("" for the proportional one) and a size it is drawn at, in points.
struct FontSize {
  std::string family;
  float points = kDefaultTextPoints;
  GlyphSet glyphs = GlyphSet::Labels;
};

// One family ("" for the proportional one) rasterised at one size.
struct FontFace {
  std::string family;
  float pixels = 0.0f;
  ImFont* font = nullptr;
};

// Named font families. `proportional` is the toolkit's default text font, at the widget size.
struct FontFamilies {
  ImFont* proportional = nullptr;
  ImFont* monospace = nullptr;
  std::vector<std::pair<std::string, ImFont*>> named;  // each named family at the widget size
  std::vector<FontFace> faces;                         // every family at every size rasterised
  float pixels_per_point = 1.0f;                       // of the display the set was made for

  // The named family, or nullptr when the context has none of that name.
  ImFont* find(std::string_view family) const;
  // The family's face rasterised nearest to `points` on this set's display ("" for the
  // proportional family); nullptr when the set has no such family.
  ImFont* at(std::string_view family, float points) const;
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
  bool fonts_pending() const { return pending_fonts_.has_value(); }
  void defer_font_install(std::vector<FontSize> sizes) { pending_fonts_ = std::move(sizes); }
  std::optional<std::vector<FontSize>> take_pending_fonts() {
    auto p = std::move(pending_fonts_);
    pending_fonts_.reset();
    return p;
  }

 private:
  ImGuiContext* imgui_;
  std::shared_ptr<TextureRegistry> textures_;
  float pixels_per_point_ = 1.0f;
  FontFamilies fonts_;
  bool repaint_now_ = false;
  std::optional<double> repaint_after_;
  uint64_t font_generation_ = 0;
  std::optional<std::vector<FontSize>> pending_fonts_;
};

}  // namespace common
