// The about box: a fixed window near the top of the editor with the maker's and the product's
// names, the version, a tagline, a description, an information grid and the copyright line with
// a CLOSE button. Drawn only while `about_open` is set; CLOSE or a click outside it clears it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "imgui/imgui.h"
#include "pelm-common/src/gui/gui_context.h"

namespace common {

// The maker's texts shown in the grid and the bottom row.
struct AboutMaker {
  std::string web_host;  // link text
  std::string web_url;   // link target
  std::string email;
  std::string copyright;
  void (*open_url)(std::string_view url) = nullptr;  // the link's action; none does nothing
};

// What show did in this frame. WaitingForFonts: the box is open but its fonts are not in place
// yet (a repaint is requested, so it is drawn from the next frame on).
enum class AboutShown { Closed, WaitingForFonts, Drawn };

// A text run of the "teko" (or, with `semi`, "teko-semi") family.
struct StyledText {
  std::string text;
  float size = 0.0f;
  bool semi = false;
  ImU32 colour = 0;
};
StyledText styled_text(std::string_view text, float size, bool semi, ImU32 colour);

inline constexpr float kAboutWidth = 540.0f;

// The families and sizes the box draws its texts in, for the font set.
std::vector<FontSize> about_font_sizes();

struct AboutBox {
  // Reads and may clear `about_open`. Inside the toolkit's frame of `ctx`.
  static AboutShown show(GuiContext& ctx, bool& about_open, std::string_view product, std::string_view version,
                         std::string_view tagline, std::string_view description, const AboutMaker& maker);
};

// Upper-casing of the tagline over the Latin blocks the fonts carry (Basic Latin, Latin-1,
// Latin Extended-A; "ß" becomes "SS"); other characters are kept.
std::string about_upper(std::string_view text);

}  // namespace common
