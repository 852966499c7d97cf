/*
 * Embeds the panel's twelve PNG files in the binary and hands out their bytes by texture name.
 * Each picture appears in three places that must agree: the line that embeds its file under a
 * symbol, the declaration of that symbol, and the table row pairing the symbol's bytes with the
 * name. Lookups go through that table alone, so an embedded picture without a row cannot be found.
 */
#include "pelm-v91/src/panel/panel_pictures.h"

#include <string>

#include "base/src/fatal.h"
#include "pelm-common/src/gui/incbin.h"

// The path is joined from adjacent string literals, so the asset directory must be a literal too;
// "pelmv91-bg-l" ends up as "/panel/pelmv91-bg-l.png" under it.
#define PELM_PANEL_PNG(sym, file) PELM_INCBIN(sym, PELM_V91_ASSET_DIR "/panel/" file ".png")
PELM_PANEL_PNG(pelmv91_bg_l, "pelmv91-bg-l");
PELM_PANEL_PNG(pelmv91_byp_off_l, "pelmv91-byp-off-l");
PELM_PANEL_PNG(pelmv91_byp_on_l, "pelmv91-byp-on-l");
PELM_PANEL_PNG(pelmv91_link_on_l, "pelmv91-link-on-l");
PELM_PANEL_PNG(pelmv91_link_off_l, "pelmv91-link-off-l");
PELM_PANEL_PNG(pelmv91_led_l, "pelmv91-led-l");
PELM_PANEL_PNG(pelmv91_bg_r, "pelmv91-bg-r");
PELM_PANEL_PNG(pelmv91_byp_off_r, "pelmv91-byp-off-r");
PELM_PANEL_PNG(pelmv91_byp_on_r, "pelmv91-byp-on-r");
PELM_PANEL_PNG(pelmv91_link_on_r, "pelmv91-link-on-r");
PELM_PANEL_PNG(pelmv91_link_off_r, "pelmv91-link-off-r");
PELM_PANEL_PNG(pelmv91_led_r, "pelmv91-led-r");
PELM_INCBIN_DECL(pelmv91_bg_l);
PELM_INCBIN_DECL(pelmv91_byp_off_l);
PELM_INCBIN_DECL(pelmv91_byp_on_l);
PELM_INCBIN_DECL(pelmv91_link_on_l);
PELM_INCBIN_DECL(pelmv91_link_off_l);
PELM_INCBIN_DECL(pelmv91_led_l);
PELM_INCBIN_DECL(pelmv91_bg_r);
PELM_INCBIN_DECL(pelmv91_byp_off_r);
PELM_INCBIN_DECL(pelmv91_byp_on_r);
PELM_INCBIN_DECL(pelmv91_link_on_r);
PELM_INCBIN_DECL(pelmv91_link_off_r);
PELM_INCBIN_DECL(pelmv91_led_r);

namespace pelm {

const std::vector<EmbeddedPicture>& panel_pictures() {
  // Built on the first call. The language guards this initialisation against concurrent callers,
  // which matters because the two boards are decoded on two threads that both look pictures up
  // here.
  static const std::vector<EmbeddedPicture> pictures = {
      {"pelmv91-bg-l", PELM_INCBIN_SPAN(pelmv91_bg_l)},
      {"pelmv91-byp-off-l", PELM_INCBIN_SPAN(pelmv91_byp_off_l)},
      {"pelmv91-byp-on-l", PELM_INCBIN_SPAN(pelmv91_byp_on_l)},
      {"pelmv91-link-on-l", PELM_INCBIN_SPAN(pelmv91_link_on_l)},
      {"pelmv91-link-off-l", PELM_INCBIN_SPAN(pelmv91_link_off_l)},
      {"pelmv91-led-l", PELM_INCBIN_SPAN(pelmv91_led_l)},
      {"pelmv91-bg-r", PELM_INCBIN_SPAN(pelmv91_bg_r)},
      {"pelmv91-byp-off-r", PELM_INCBIN_SPAN(pelmv91_byp_off_r)},
      {"pelmv91-byp-on-r", PELM_INCBIN_SPAN(pelmv91_byp_on_r)},
      {"pelmv91-link-on-r", PELM_INCBIN_SPAN(pelmv91_link_on_r)},
      {"pelmv91-link-off-r", PELM_INCBIN_SPAN(pelmv91_link_off_r)},
      {"pelmv91-led-r", PELM_INCBIN_SPAN(pelmv91_led_r)},
  };
  return pictures;
}

std::span<const uint8_t> panel_picture(std::string_view name) {
  for (const EmbeddedPicture& p : panel_pictures()) {
    if (p.name == name) return p.png;
  }
  // No return follows, so this relies on fatal not coming back.
  base::fatal("no embedded picture " + std::string(name));
}

}  // namespace pelm
