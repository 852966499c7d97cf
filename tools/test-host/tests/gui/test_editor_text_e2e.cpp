// The editor's small texts read back at the editor's 100 % and 80 % sizes on a display of one
// pixel per point, each compared with the same text drawn by the font library itself at that
// pixel size: the fader value box at -12, 0 and +12 dB, the EQ button's hover label and the
// mode label keep every stroke of every glyph.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/src/clap/ext.h"
#include "framework/src/param.h"
#include "pelm-common/src/gui/embedded_fonts.h"
#include "pelm-v91/src/panel/board_panel.h"
#include "pelm-v91/src/panel/fader_table.h"
#include "pelm-v91/src/panel/panel_model.h"
#include "pelm-v91/src/panel/panel_skin.h"
#include "tools/test-host/tests/gui/editor_e2e_support.h"
#include "tools/test-host/tests/gui/text_reference.h"

namespace {

using namespace e2e;

// Each glyph's stroke pixels are inked on screen, and its shape matches the reference's.
constexpr double kMinStrokes = 0.95;
constexpr double kMinCorrelation = 0.95;

// A slot id missing from the table records a failure without ending the test; the first slot is
// then returned only because a reference has to refer to something.
const pelm::FaderSlot& left_slot(const std::string& id) {
  for (const pelm::FaderSlot& s : pelm::LEFT_FADERS)
    if (s.id == id) return s;
  ADD_FAILURE() << "no slot " << id;
  return pelm::LEFT_FADERS[0];
}

// Judges each glyph on its own, because one lost stroke would hardly move the figure for the whole
// text. That whole-text figure is printed but not checked.
void expect_strokes(const char* what, const TextMatch& m) {
  SCOPED_TRACE(what);
  std::string line;
  for (const GlyphMatch& g : m.glyphs) {
    char buf[64];
    // Code points from 128 up don't fit a single char here, so they print as '?'; the failure
    // messages below give them in hex.
    std::snprintf(buf, sizeof buf, " %c %.2f/%.3f", g.codepoint < 128 ? static_cast<char>(g.codepoint) : '?', g.strokes,
                  g.correlation);
    line += buf;
    EXPECT_GE(g.strokes, kMinStrokes) << "strokes of U+" << std::hex << g.codepoint;
    EXPECT_GE(g.correlation, kMinCorrelation) << "shape of U+" << std::hex << g.codepoint;
  }
  std::printf("%s: text %.3f, glyph strokes/shape:%s\n", what, m.correlation, line.c_str());
}

class EditorText : public EditorE2e {};

// One session and one editor go through both sizes. At each size the order matters: resize, wait,
// take a picture without hover, then hover each control and compare its label against that first
// picture.
TEST_F(EditorText, SmallTextsKeepEveryStrokeAt100And80Percent) {
  Session& s = open_session();
  struct BandCase {
    const char* slot;
    double db;
  };
  const BandCase bands[] = {{"band_1", -12.0}, {"band_2", 0.0}, {"band_3", 12.0}};
  std::vector<testhost::ParamEvent> set;
  // The ids come from names such as "l_band_1". The values are flushed in before the editor opens,
  // and the hover positions below are worked out from the same numbers.
  for (const BandCase& b : bands) set.push_back({0, fw::param_hash(("l_" + std::string(b.slot)).c_str()), b.db});
  s.flush(set);
  ASSERT_TRUE(s.open_editor(parent_, 1.0));
  frames(s);
  HWND child = editor_child(parent_);
  ASSERT_NE(child, nullptr);
  const auto* gui = static_cast<const clap_plugin_gui_t*>(s.extension(CLAP_EXT_GUI));
  ASSERT_NE(gui, nullptr);
  const auto roundo = common::font_roundo().bytes;
  const auto teko_semi = common::font_teko_semi().bytes;

  struct Size {
    const char* name;
    std::uint32_t w, h;
  };
  for (const Size& z : {Size{"100", 1315, 250}, Size{"80", 1052, 206}}) {
    SCOPED_TRACE(z.name);
    ASSERT_TRUE(gui->set_size(s.plugin(), z.w, z.h));
    // The placement and every read-back below assume the new client size, so nothing is measured
    // until the child window has it.
    ASSERT_TRUE(pump_until([&] { return has_client_size(child, z.w, z.h); })) << "the window never took the size";
    const PanelPlace place = panel_place(static_cast<float>(z.w), static_cast<float>(z.h));
    const std::string pct = z.name;
    // The pointer on the rack ear, away from every control.
    send_mouse(s, 0, screen_at(child, place.x(5.0f), place.y(30.0f)));
    // Serves as the background for the hover labels below, so it has to be taken before the
    // pointer reaches a control, and again for each size because the pixels move.
    const common::RgbaImage plain = grab(s);
    save_png(plain, "text-" + pct + "-plain.png");

    for (const BandCase& b : bands) {
      const pelm::FaderSlot& slot = left_slot(b.slot);
      // Maps -12..+12 dB to 0..1: -12 gives 0, 0 gives 0.5 and +12 gives 1. The geometry then
      // tells where the cap stands, which is where the pointer has to go.
      const pelm::FaderGeometry g = pelm::fader_geometry(slot, static_cast<float>((b.db + 12) / 24));
      send_mouse(s, 0, screen_at(child, place.x(g.cx), place.y(g.cy)));
      const common::RgbaImage shot = grab(s);
      save_png(shot, "text-" + pct + "-" + b.slot + ".png");
      // The expected string is the plug-in's own text for the value, so the test doesn't fix a
      // number format.
      const std::string text = s.text(fw::param_hash(("l_" + std::string(b.slot)).c_str()), b.db).value_or("");
      ASSERT_FALSE(text.empty());
      // Under the box (black at alpha 220) the photograph keeps 35 / 255 of itself.
      const Background box = [&](int x, int y) { return luminance(plain, x, y) * 35.0f / 255.0f; };
      // The box is centred 3.5 panel units above the cap, but never higher than 1.8: a cap at 29.5
      // puts it at 26.0, and the limit takes over once the cap is above 5.3.
      const float yb = std::max(g.cy - 3.5f, 1.8f);
      expect_strokes(
          ("value box " + text + " at " + pct + " %").c_str(),
          match_text(shot, roundo, text, pelm::kLabelTextSize * place.s, place.x(g.cx), place.y(yb), 240, box));
    }

    const pelm::PanelLayout& l = pelm::LEFT_LAYOUT;
    send_mouse(
        s, 0,
        screen_at(child, place.x(l.bypass_pos.x + l.bypass_size.x / 2), place.y(l.bypass_pos.y + l.bypass_size.y / 2)));
    const common::RgbaImage eq = grab(s);
    save_png(eq, "text-" + pct + "-eq.png");
    // Unlike the value box, this label is matched against the bare photograph, so the picture
    // without hover is used at full strength.
    const Background photo = [&](int x, int y) { return luminance(plain, x, y); };
    expect_strokes(
        ("EQ label at " + pct + " %").c_str(),
        match_text(eq, roundo, "EQ ON", pelm::kLabelTextSize * place.s, place.x(l.bypass_pos.x + l.bypass_size.x / 2),
                   place.y(l.bypass_pos.y + l.bypass_size.y + 2.6f), 225, photo));

    const char* mode = "LINK  L + R";
    const float mx = place.x(l.power_pos.x + l.power_size.x / 2);
    const float my = place.y(l.power_pos.y + l.power_size.y + 2.6f);
    const float mpx = pelm::kModeTextSize * place.s;
    // This label is already drawn in the picture without hover, so no picture shows what lies
    // under it. One luminance sampled beside it stands in for the background at every pixel.
    const float metal = beside_label(plain, teko_semi, mode, mpx, mx, my);
    expect_strokes(("mode label at " + pct + " %").c_str(),
                   match_text(plain, teko_semi, mode, mpx, mx, my, 160, [&](int, int) { return metal; }));
  }
  s.close_editor();
}

}  // namespace
