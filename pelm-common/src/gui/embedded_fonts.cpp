/*
 * Embeds three TrueType files in the library at build time and hands them out as a family name
 * paired with a span over the embedded bytes, so a caller receives a view, not a copy.
 */
#include "pelm-common/src/gui/embedded_fonts.h"

#include "pelm-common/src/gui/incbin.h"

PELM_INCBIN(pelm_font_roundo, PELM_COMMON_ASSET_DIR "/fonts/roundo.ttf");
PELM_INCBIN(pelm_font_teko, PELM_COMMON_ASSET_DIR "/fonts/teko.ttf");
PELM_INCBIN(pelm_font_teko_semi, PELM_COMMON_ASSET_DIR "/fonts/teko-semi.ttf");
PELM_INCBIN_DECL(pelm_font_roundo);
PELM_INCBIN_DECL(pelm_font_teko);
PELM_INCBIN_DECL(pelm_font_teko_semi);

namespace common {

EmbeddedFont font_roundo() { return {"roundo", PELM_INCBIN_SPAN(pelm_font_roundo)}; }
EmbeddedFont font_teko() { return {"teko", PELM_INCBIN_SPAN(pelm_font_teko)}; }
EmbeddedFont font_teko_semi() { return {"teko-semi", PELM_INCBIN_SPAN(pelm_font_teko_semi)}; }

}  // namespace common
