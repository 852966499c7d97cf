// The context menu's model: sections for the current values, geometry, actions and the close
// rule; and the frame's size and fit rules it shares.
#include "plugins/pelm-v91/src/editor/context_menu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugins/pelm-v91/src/editor/editor_frame.h"

namespace {

using namespace plugin;

// One setter call: 'b' for begin, 's' for set, 'e' for end. The value is the normalized one and
// has a meaning for 's'; the other two store 0.
struct Recorded {
  char kind;
  std::string id;
  double value;
};

// Logs the calls in order and does not write to the parameters. A test that needs a changed value
// for its next step therefore sets it itself with set_plain.
class RecordingSetter final : public fw::ParamSetter {
 public:
  void begin_gesture(const fw::Param& p) override { ops.push_back({'b', p.id(), 0.0}); }
  void set_normalized(const fw::Param& p, double n) override { ops.push_back({'s', p.id(), n}); }
  void end_gesture(const fw::Param& p) override { ops.push_back({'e', p.id(), 0.0}); }
  fw::SavedState current_state() override { return {}; }
  std::vector<Recorded> ops;
};

// Keeps the requests made to the host side, so that a test can compare the sizes asked for.
class FakeShell final : public EditorShell {
 public:
  void set_keyboard_capture(bool on) override { capture.push_back(on); }
  void request_size(std::uint32_t w, std::uint32_t h) override { sizes.emplace_back(w, h); }
  std::vector<bool> capture;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
};

// Labels come back in item order; an empty result means that nothing in the section is marked as
// current.
std::vector<std::string> selected_labels(const ContextMenu& m, std::size_t section) {
  std::vector<std::string> out;
  for (const MenuItem& it : m.sections[section].items)
    if (it.selected) out.push_back(it.label);
  return out;
}

// The heights fit a bar of 30 that does not scale plus the scaled panel, rounded up. At factor 2
// that is 30 + 438.52, hence 469 and not twice 250. A negative factor gives 0, and a huge one
// stops at the largest 32-bit value.
TEST(WindowSize, ForEachScaleFactor) {
  struct Case {
    float factor;
    std::uint32_t w, h;
  };
  const Case cases[] = {{0.8f, 1052, 206},
                        {1.0f, 1315, 250},
                        {2.0f, 2630, 469},
                        {-1.0f, 0, 0},
                        {1e30f, 4294967295u, 4294967295u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factor);
    const auto [w, h] = window_size_for_scale(c.factor);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
}

// The scale is the smaller of w / 348 and h / 58.025, and the space left over is split evenly. At
// 1000 x 58.025 the height decides: s = 1 and (1000 - 348) / 2 = 326 remains on either side.
TEST(PanelFit, CentresThePanelWithBarsOnTheShortSides) {
  struct Case {
    const char* name;
    float w, h;
    float s, dx, dy;
  };
  const float s0 = 1315.0f / 348.0f;
  const Case cases[] = {
      {"default window", 1315, 220, s0, 0, (220 - s0 * 58.025f) / 2},
      {"taller: bars above and below", 348, 200, 1.0f, 0, (200 - 58.025f) / 2},
      {"wider: bars left and right", 1000, 58.025f, 1.0f, (1000 - 348) / 2.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PanelFit f = fit_panel(c.w, c.h);
    EXPECT_NEAR(f.s, c.s, 1e-4);
    EXPECT_NEAR(f.offset.x, c.dx, 1e-3);
    EXPECT_NEAR(f.offset.y, c.dy, 1e-3);
  }
  EXPECT_NEAR(fit_panel(1315, 220).s * 58.025f, 219.26f, 0.01f);
}

TEST(FrameStep, ClampsToATenthOfASecond) {
  EXPECT_EQ(frame_step(-0.5f), 0.0f);
  EXPECT_EQ(frame_step(0.016f), 0.016f);
  EXPECT_EQ(frame_step(0.4f), 0.1f);
}

// Starts from default parameters, changes one value at a time and rebuilds the menu after it,
// since the model is a snapshot of the values it was built from.
TEST(ContextMenu, SectionsFollowTheValues) {
  EqParams p;
  ContextMenu m = build_context_menu(p, false, 1315);
  ASSERT_EQ(m.sections.size(), 7u);
  const char* titles[] = {"SCALE", "OVERSAMPLING", "TRAFO", "SATURATION dB", "MODE", "PANEL", "DROVEN"};
  for (std::size_t k = 0; k < 7; ++k) EXPECT_EQ(m.sections[k].title, titles[k]);
  EXPECT_EQ(selected_labels(m, 0), std::vector<std::string>{"100"});
  EXPECT_EQ(selected_labels(m, 1), std::vector<std::string>{"2x"});
  EXPECT_EQ(selected_labels(m, 2), std::vector<std::string>{"OFF"});
  EXPECT_EQ(selected_labels(m, 3), std::vector<std::string>{"+6"});
  EXPECT_EQ(selected_labels(m, 4), std::vector<std::string>{"LINK"});
  // LINK: the PANEL items are disabled and neither is selected, whatever panel_right says.
  m = build_context_menu(p, true, 1315);
  EXPECT_TRUE(selected_labels(m, 5).empty());
  for (const MenuItem& it : m.sections[5].items) EXPECT_FALSE(it.enabled);

  struct Case {
    std::uint32_t width;
    std::vector<std::string> scale;
  };
  // A scale is marked when the width lies within 2 of its own: 1054 is 2 from 1052, 1055 is 3 away
  // and marks nothing, and 1313 is 2 from 1315.
  for (const Case& c : {Case{1054, {"80"}}, Case{1055, {}}, Case{1200, {}}, Case{1313, {"100"}}}) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(selected_labels(build_context_menu(p, false, c.width), 0), c.scale);
  }
  // The value is an index into the five labels, not a level in dB: 0 selects "-12" and 4 selects
  // "+18".
  p.xsat->set_plain(0);
  EXPECT_EQ(selected_labels(build_context_menu(p, false, 1315), 3), std::vector<std::string>{"-12"});
  p.xsat->set_plain(4);
  EXPECT_EQ(selected_labels(build_context_menu(p, false, 1315), 3), std::vector<std::string>{"+18"});
  // With MODE at 1 the PANEL section comes alive and follows the panel_right argument.
  p.mode->set_plain(1);
  m = build_context_menu(p, true, 1315);
  EXPECT_EQ(selected_labels(m, 5), std::vector<std::string>{"RIGHT"});
  EXPECT_TRUE(m.sections[5].items[0].enabled);
}

// Widths of a fake font: half the size per byte.
float fake_width(std::string_view t, float size) { return static_cast<float>(t.size()) * size * 0.5f; }

TEST(ContextMenu, GeometryAtTheTwoScales) {
  EqParams p;
  const ContextMenu m = build_context_menu(p, false, 1315);
  struct Case {
    float w, h;
    float s, font, row;
  };
  // The font is 3.4 s but at least 11: at width 1052, 3.4 * 3.023 = 10.28 is raised to 11. The row
  // height is 1.25 times the font, here 13.75.
  const Case cases[] = {{1315, 250, 1315.0f / 348, 3.4f * 1315.0f / 348, 1.25f * 3.4f * 1315.0f / 348},
                        {1052, 206, 1052.0f / 348, 11.0f, 13.75f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    const MenuLayout l = menu_layout(m, ImVec2(0, 0), ImVec2(c.w, c.h), ImVec2(10, 10), fake_width);
    EXPECT_NEAR(l.s, c.s, 1e-4);
    EXPECT_NEAR(l.font, c.font, 1e-3);
    EXPECT_NEAR(l.row, c.row, 1e-3);
    // "SATURATION dB" is the widest title; the widest row of items is SATURATION's five labels
    // (12 bytes) with five slots of 6 s.
    EXPECT_NEAR(l.title_width, 4 * l.s + fake_width("SATURATION dB", l.font), 1e-3);
    EXPECT_NEAR(l.items_width, fake_width("-120+6+12+18", l.font) + 5 * 6 * l.s, 1e-3);
    EXPECT_NEAR(l.size.x, l.title_width + l.items_width + 4 * l.s, 1e-3);
    // Seven sections take one row apiece, with a margin of 2 s above and below; the same margin
    // precedes the titles on the left.
    EXPECT_NEAR(l.size.y, 7 * l.row + 4 * l.s, 1e-3);
    EXPECT_NEAR(l.row_top[3], l.pos.y + 2 * l.s + 3 * l.row, 1e-3);
    EXPECT_NEAR(l.items[6][0].min.x, l.pos.x + 2 * l.s + l.title_width, 1e-3);
  }
  // Opened near the bottom-right corner: kept 2 points inside; larger than the window: its
  // top-left corner stays 2 points inside.
  const MenuLayout near = menu_layout(m, ImVec2(0, 0), ImVec2(1315, 250), ImVec2(1300, 240), fake_width);
  EXPECT_NEAR(near.pos.x + near.size.x, 1313.0f, 1e-3);
  EXPECT_NEAR(near.pos.y + near.size.y, 248.0f, 1e-3);
  const MenuLayout tiny = menu_layout(m, ImVec2(5, 7), ImVec2(60, 40), ImVec2(30, 30), fake_width);
  // 5 + 2 and 7 + 2: the margin counts from the window's origin, which need not be zero.
  EXPECT_EQ(tiny.pos.x, 7.0f);
  EXPECT_EQ(tiny.pos.y, 9.0f);
}

// A click closes the menu when it is primary without a secondary one, hovers no item, and falls
// outside the rectangle a to b or at an unknown position. The edge counts as inside, as the
// pointer at (200, 150) shows.
TEST(ContextMenu, CloseRule) {
  const ImVec2 a(100, 100), b(200, 150);
  struct Case {
    const char* name;
    bool primary, secondary;
    std::optional<ImVec2> pointer;
    bool hovered;
    bool closes;
  };
  const Case cases[] = {
      {"primary outside", true, false, ImVec2(50, 50), false, true},
      {"primary on the edge", true, false, ImVec2(200, 150), false, false},
      {"primary inside", true, false, ImVec2(150, 120), false, false},
      {"primary, pointer unknown", true, false, std::nullopt, false, true},
      {"secondary outside", false, true, ImVec2(50, 50), false, false},
      {"both outside", true, true, ImVec2(50, 50), false, false},
      {"an item hovered", true, false, ImVec2(50, 50), true, false},
      {"no click", false, false, ImVec2(50, 50), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(menu_closes_on_click(c.primary, c.secondary, c.pointer, a, b, c.hovered), c.closes);
  }
}

// Going to STEREO writes the left board's values to the right one before MODE changes. The order
// in the log matters here, not just its contents.
TEST(ContextMenu, LinkToStereoCopiesTheLeftBoardFirst) {
  EqParams p;
  p.left.bands[4]->set_plain(6.0);
  p.left.eq_on->set_plain(0.0);
  EditorState st;
  FakeShell shell;
  RecordingSetter setter;
  EXPECT_TRUE(apply_menu_action({MenuAction::Mode{true}}, p, setter, st, shell));
  // 29 bands, the level and the EQ switch (they differ), each a triple, then MODE.
  ASSERT_EQ(setter.ops.size(), 3u * 31u + 3u);
  EXPECT_EQ(setter.ops[0].id, "r_band_1");
  // Band 5 is the triple at index 4, so its set step stands at 3 * 4 + 1 = 13. A gain of 6 dB
  // normalizes to (6 + 12) / 24 = 0.75.
  EXPECT_EQ(setter.ops[13].id, "r_band_5");
  EXPECT_DOUBLE_EQ(setter.ops[13].value, 0.75);
  // Triples 0 to 28 are the bands and 29 the level, which makes 30 the EQ switch.
  EXPECT_EQ(setter.ops[3 * 30 + 1].id, "r_eq_on");
  EXPECT_EQ(setter.ops[3 * 30 + 1].value, 0.0);
  const std::size_t n = setter.ops.size();
  EXPECT_EQ(setter.ops[n - 3].kind, 'b');
  EXPECT_EQ(setter.ops[n - 2].id, "mode");
  EXPECT_EQ(setter.ops[n - 2].value, 1.0);
  EXPECT_EQ(setter.ops[n - 1].kind, 'e');

  // STEREO -> LINK: only the MODE triple.
  p.mode->set_plain(1.0);
  setter.ops.clear();
  EXPECT_TRUE(apply_menu_action({MenuAction::Mode{false}}, p, setter, st, shell));
  ASSERT_EQ(setter.ops.size(), 3u);
  EXPECT_EQ(setter.ops[1].id, "mode");
  EXPECT_EQ(setter.ops[1].value, 0.0);
}

// Choosing the current value logs no gesture, yet the menu stays open or closes by the kind of
// action: oversampling closes it either way, transformer and saturation keep it open. Set values
// are normalized, so index 2 of 0..2 is 1.0 and index 3 of 0..4 is 0.75.
TEST(ContextMenu, ActionsGesturesAndWhetherTheMenuStaysOpen) {
  struct Case {
    const char* name;
    MenuAction action;
    bool stays_open;
    std::vector<std::pair<std::string, double>> sets;  // the set steps expected
  };
  const Case cases[] = {
      {"oversampling to 4x", {MenuAction::Oversampling{2}}, false, {{"os", 1.0}}},
      {"current oversampling", {MenuAction::Oversampling{1}}, false, {}},
      {"transformer on", {MenuAction::Trafo{true}}, true, {{"xfmr", 1.0}}},
      {"current transformer", {MenuAction::Trafo{false}}, true, {}},
      {"saturation +12", {MenuAction::Saturation{3}}, true, {{"xsat", 0.75}}},
      {"current saturation", {MenuAction::Saturation{2}}, true, {}},
      {"current mode", {MenuAction::Mode{false}}, true, {}},
      {"panel right", {MenuAction::Panel{true}}, true, {}},
      {"about", {MenuAction::About{}}, false, {}},
      {"scale 80", {MenuAction::Scale{0.8f}}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh objects for each case, so that "current" refers to the defaults and no flag carries
    // over.
    EqParams p;
    EditorState st;
    FakeShell shell;
    RecordingSetter setter;
    EXPECT_EQ(apply_menu_action(c.action, p, setter, st, shell), c.stays_open);
    ASSERT_EQ(setter.ops.size(), 3 * c.sets.size());
    for (std::size_t k = 0; k < c.sets.size(); ++k) {
      EXPECT_EQ(setter.ops[3 * k].kind, 'b');
      EXPECT_EQ(setter.ops[3 * k + 1].id, c.sets[k].first);
      EXPECT_DOUBLE_EQ(setter.ops[3 * k + 1].value, c.sets[k].second);
      EXPECT_EQ(setter.ops[3 * k + 2].kind, 'e');
    }
    const bool is_about = std::holds_alternative<MenuAction::About>(c.action.kind);
    EXPECT_EQ(st.about_request, is_about);
    const bool is_panel = std::holds_alternative<MenuAction::Panel>(c.action.kind);
    // The panel side is written straight to the parameter block and makes no gesture, which is why
    // its case expects no set steps.
    EXPECT_EQ(p.panel_right->value, is_panel);
    const bool is_scale = std::holds_alternative<MenuAction::Scale>(c.action.kind);
    using Sizes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    // 0.8 asks for the same size that window_size_for_scale gives in the test above.
    const Sizes expected = is_scale ? Sizes{{1052, 206}} : Sizes{};
    EXPECT_EQ(shell.sizes, expected);
  }
}

}  // namespace
