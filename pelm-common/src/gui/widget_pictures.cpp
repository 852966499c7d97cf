/*
 * Embeds the widget PNG files in the binary and describes them as WidgetPicture entries. The
 * macros at the top bring in the bytes and declare their symbols; the two functions wrap those
 * bytes in spans without decoding them.
 */
#include "pelm-common/src/gui/widget_pictures.h"

#include "pelm-common/src/gui/incbin.h"

// `file` must be a string literal, since the path is built by literal concatenation.
#define PELM_WIDGET_PNG(sym, file) PELM_INCBIN(sym, PELM_COMMON_ASSET_DIR "/widgets/" file ".png")
PELM_WIDGET_PNG(droven_knob_level, "droven-knob-level");
PELM_WIDGET_PNG(droven_knob_range, "droven-knob-range");
PELM_WIDGET_PNG(droven_knob_fine, "droven-knob-fine");
PELM_WIDGET_PNG(droven_knob_desp, "droven-knob-desp");
PELM_WIDGET_PNG(droven_knob_mix, "droven-knob-mix");
PELM_WIDGET_PNG(droven_power, "droven-power");
PELM_INCBIN_DECL(droven_knob_level);
PELM_INCBIN_DECL(droven_knob_range);
PELM_INCBIN_DECL(droven_knob_fine);
PELM_INCBIN_DECL(droven_knob_desp);
PELM_INCBIN_DECL(droven_knob_mix);
PELM_INCBIN_DECL(droven_power);

namespace common {

const std::vector<WidgetPicture>& knob_sheet_pictures() {
  // Built on the first call and kept until the program ends, so callers may hold the returned
  // reference.
  static const std::vector<WidgetPicture> sheets = {
      {"level", "droven-knob-level", PELM_INCBIN_SPAN(droven_knob_level)},
      {"range", "droven-knob-range", PELM_INCBIN_SPAN(droven_knob_range)},
      {"fine", "droven-knob-fine", PELM_INCBIN_SPAN(droven_knob_fine)},
      {"de-sp", "droven-knob-desp", PELM_INCBIN_SPAN(droven_knob_desp)},
      {"mix", "droven-knob-mix", PELM_INCBIN_SPAN(droven_knob_mix)},
  };
  return sheets;
}

WidgetPicture power_sprite_picture() { return {"", "droven-power", PELM_INCBIN_SPAN(droven_power)}; }

}  // namespace common
