// The panel driven headless through the toolkit: pointer events in, gestures and draw lists out.
#include "pelm-v91/src/panel/board_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pelm-common/src/gui/fonts.h"
#include "pelm-v91/tests/panel_params_fixture.h"

namespace pelm {
namespace {

std::string tag(char kind, ParamId p) {
  std::string t(1, kind);
  t += std::to_string(p.value);
  return t;
}

// Applies gestures at once (as the framework would at the next block) and logs them.
class Applied final : public ParamGestures {
 public:
  explicit Applied(TableParams& p) : params(p) {}
  void begin(ParamId p) override { log.push_back(tag('b', p)); }
  void set(ParamId p, float v) override {
    log.push_back(tag('s', p));
    params.values[p.value] = v;
  }
  void end(ParamId p) override { log.push_back(tag('e', p)); }
  TableParams& params;
  std::vector<std::string> log;
};

class BoardPanel : public ::testing::Test {
 protected:
  static constexpr float kS = 1315.0f / 348.0f;
  static constexpr float kTop = 20.0f;

  BoardPanel() : ctx(&backend), gestures(params) {
    common::install_fonts(ctx);
    skins = small_skins();
    ImGuiIO& io = ctx.io();
    io.DisplaySize = ImVec2(1315, 260);
    io.DeltaTime = 1.0f / 60.0f;
  }

  // Skins with the boards' tables and layout points and tiny distinct textures (the real
  // pictures are checked elsewhere; decoding them per test would only cost time).
  std::array<PanelSkin, 2> small_skins() {
    std::array<PanelSkin, 2> out;
    const char* sides[] = {"l", "r"};
    const FaderTable* tables[] = {&LEFT_FADERS, &RIGHT_FADERS};
    const PanelLayout* layouts[] = {&LEFT_LAYOUT, &RIGHT_LAYOUT};
    for (size_t i = 0; i < 2; ++i) {
      auto tex = [&](const char* stem) {
        return ctx.textures().add(std::string(stem) + sides[i], common::RgbaImage::filled(2, 2, 9, 9, 9, 255));
      };
      PanelSkin& s = out[i];
      s.bg = tex("bg-");
      s.bg_s = tex("bg-s-");
      s.byp_off = tex("byp-off-");
      s.byp_on = tex("byp-on-");
      s.link_on = tex("link-on-");
      s.link_off = tex("link-off-");
      s.led = tex("led-");
      s.faders = tables[i];
      const PanelLayout& l = *layouts[i];
      s.bypass_pos = l.bypass_pos;
      s.bypass_size = l.bypass_size;
      s.led_pos = l.led_pos;
      s.power_pos = l.power_pos;
      s.power_size = l.power_size;
      s.logo_pos = l.logo_pos;
      s.logo_size = l.logo_size;
    }
    return out;
  }

  // Panel point to screen point.
  ImVec2 at(float x, float y) const { return ImVec2(kS * x, kTop + kS * y); }

  // One frame with the pointer at `pos` and the primary button `down`; returns the logo click.
  bool frame(ImVec2 pos, bool down, float wheel = 0.0f) {
    ImGuiIO& io = ctx.io();
    io.MousePos = pos;
    io.MouseDown[0] = down;
    io.MouseWheel = wheel;
    io.KeyShift = shift;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("editor", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollWithMouse |
                     ImGuiWindowFlags_NoBackground);
    const PanelView view{ImGui::GetWindowDrawList(), ImVec2(0, kTop), kS, &ctx.fonts()};
    const bool logo = draw_board_panel(skins, view, ImGui::GetID("panel"), params, panel_right, clips, drag, led_hold,
                                       1.0f / 60.0f, gestures);
    ImGui::End();
    ImGui::Render();
    textures_drawn.clear();
    const ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; i < dd->CmdListsCount; ++i)
      for (const ImDrawCmd& cmd : dd->CmdLists[i]->CmdBuffer) textures_drawn.insert(cmd.TextureId);
    return logo;
  }

  bool drawn(const common::TextureHandle& t) const { return textures_drawn.count(t->id) != 0; }

  common::HeadlessTextures backend;
  common::GuiContext ctx;
  std::array<PanelSkin, 2> skins;
  TableParams params;
  Applied gestures;
  bool panel_right = false;
  bool shift = false;
  std::array<std::atomic<float>, 2> clips{};
  FaderDrag drag;
  float led_hold = 0;
  std::set<ImTextureID> textures_drawn;
};

TEST_F(BoardPanel, DraggingABandFollowsThePointerAndEndsOnRelease) {
  // Band 1 of the left board: slot x 275.2, cap at value 0.5 on y 29.5.
  const float cx = 275.2f + 0.8f;
  frame(at(cx, 29.5f), false);
  frame(at(cx, 29.5f), true);
  // Past the drag threshold, then up to panel y 20: the cap follows the pointer.
  for (float y : {27.0f, 24.0f, 20.0f}) frame(at(cx, y), true);
  // The toolkit floors pointer positions to whole points: one point of travel is 1 / (33 s).
  EXPECT_NEAR(params.normalized(ParamId{1}), (46.0f - 20.0f) / 33.0f, 1.0f / (33.0f * kS));
  EXPECT_EQ(drag.phase, FaderDrag::kOpen);
  frame(at(cx, 20.0f), false);
  EXPECT_EQ(drag.phase, FaderDrag::kIdle);
  ASSERT_GE(gestures.log.size(), 3u);
  EXPECT_EQ(gestures.log.front(), "b1");
  EXPECT_EQ(gestures.log.back(), "e1");
  for (size_t i = 1; i + 1 < gestures.log.size(); ++i) EXPECT_EQ(gestures.log[i], "s1");
}

// The toolkit recognises a drag only past its threshold; the drag still starts at the press:
// a press on the cap grabs it, one elsewhere puts it there, and every point moved from the
// press counts (a tenth with Shift).
TEST_F(BoardPanel, ADragStartsAtThePress) {
  struct Case {
    const char* name;
    float press_y;  // panel units; the cap of band 1 stands at 29.5
    bool shift;
    float grabbed;  // value the press leaves the fader at
    float factor;   // value change per point moved
  };
  const float travel_pts = 33.0f * kS;
  const float press_at_20 = (46.0f - (std::floor(at(0, 20.0f).y) - kTop) / kS) / 33.0f;
  const Case cases[] = {
      {"on the cap", 29.5f, false, 0.5f, 1.0f / travel_pts},
      {"on the cap with Shift", 29.5f, true, 0.5f, 0.1f / travel_pts},
      {"half a unit above the cap grabs it", 29.0f, false, 0.5f, 1.0f / travel_pts},
      {"at panel y 20 puts the cap there", 20.0f, false, press_at_20, 1.0f / travel_pts},
  };
  const float cx = 275.2f + 0.8f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    params.values.clear();
    shift = c.shift;
    const ImVec2 press(std::floor(at(cx, c.press_y).x), std::floor(at(cx, c.press_y).y));
    frame(press, false);
    frame(press, true);
    // 7 points up passes the threshold; 10 points up in all.
    for (float dy : {-7.0f, -10.0f}) frame(ImVec2(press.x, press.y + dy), true);
    frame(ImVec2(press.x, press.y - 10.0f), false);
    EXPECT_NEAR(params.normalized(ParamId{1}), c.grabbed + 10.0f * c.factor, 1e-5f);
  }
  shift = false;
}

TEST_F(BoardPanel, DoubleClickResetsAndAClickDoesNot) {
  params.values[12] = 0.9f;
  const float cx = LEFT_FADERS[29 - 12].x + 0.8f;
  const ImVec2 p = at(cx, 20.0f);
  frame(p, false);
  frame(p, true);
  frame(p, false);
  EXPECT_FLOAT_EQ(params.normalized(ParamId{12}), 0.9f) << "a single click leaves the fader";
  frame(p, true);
  frame(p, false);
  EXPECT_FLOAT_EQ(params.normalized(ParamId{12}), 0.5f);
  EXPECT_EQ(gestures.log, (std::vector<std::string>{"b12", "s12", "e12"}));
}

TEST_F(BoardPanel, WheelNotchMovesOneStep) {
  const ImVec2 p = at(LEFT_FADERS[29].x + 0.8f, 30.0f);  // LEVEL
  frame(p, false);
  frame(p, false, 1.0f);
  EXPECT_NEAR(params.normalized(ParamId{30}), 0.5514f + 0.02f, 1e-6);
  frame(p, false, -2.0f);
  EXPECT_NEAR(params.normalized(ParamId{30}), 0.5514f - 0.02f, 1e-6);
}

TEST_F(BoardPanel, ButtonsAndLogo) {
  struct Case {
    const char* name;
    bool panel_right;
    Vec2 point;
    uint32_t param;
  };
  const Case cases[] = {
      {"EQ, left board", false, {314.0f, 37.0f}, 31},
      {"EQ, right board", true, {34.0f, 37.0f}, 131},
      {"POWER beside its button", false, {32.565f - 3.0f, 48.7f}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    params.values.clear();
    panel_right = c.panel_right;
    const ImVec2 p = at(c.point.x, c.point.y);
    frame(p, false);
    frame(p, true);
    frame(p, false);
    EXPECT_EQ(params.normalized(ParamId{c.param}), 0.0f);
  }
  panel_right = false;
  const ImVec2 logo = at(40.0f, 12.0f);
  frame(logo, false);
  frame(logo, true);
  EXPECT_TRUE(frame(logo, false));
  EXPECT_FALSE(frame(logo, false));
}

TEST_F(BoardPanel, PhotographByDisplayDensity) {
  frame(ImVec2(-100, -100), false);
  EXPECT_TRUE(drawn(skins[0].bg_s));
  EXPECT_FALSE(drawn(skins[0].bg));
  ctx.io().DisplayFramebufferScale = ImVec2(1.25f, 1.25f);
  frame(ImVec2(-100, -100), false);
  EXPECT_TRUE(drawn(skins[0].bg));
  panel_right = true;
  frame(ImVec2(-100, -100), false);
  EXPECT_TRUE(drawn(skins[1].bg));
  EXPECT_FALSE(drawn(skins[0].bg));
}

TEST_F(BoardPanel, ClipLedLightsOnlyWithPower) {
  clips[0] = 1.0f;
  frame(ImVec2(-100, -100), false);
  EXPECT_TRUE(drawn(skins[0].led));
  EXPECT_TRUE(drawn(skins[0].byp_on));
  EXPECT_TRUE(drawn(skins[0].link_on));
  params.values[200] = 0.0f;
  clips[0] = 1.0f;
  frame(ImVec2(-100, -100), false);
  EXPECT_FALSE(drawn(skins[0].led));
  EXPECT_TRUE(drawn(skins[0].link_off));
  EXPECT_EQ(clips[0].load(), 0.0f);
}

TEST_F(BoardPanel, SwitchingThePanelSideMidDragEndsTheBegunParameter) {
  const float cx = LEFT_FADERS[29 - 12].x + 0.8f;
  frame(at(cx, 29.5f), false);
  frame(at(cx, 29.5f), true);
  frame(at(cx, 25.0f), true);
  ASSERT_EQ(gestures.log.front(), "b12");
  panel_right = true;  // now the right board is under the pointer
  frame(at(cx, 22.0f), true);
  frame(at(cx, 22.0f), false);
  // Every begin has its end on the same parameter.
  std::map<std::string, int> open;
  for (const std::string& g : gestures.log) {
    if (g[0] == 'b') ++open[g.substr(1)];
    if (g[0] == 'e') {
      EXPECT_EQ(--open[g.substr(1)], 0) << g;
    }
  }
  for (const auto& [p, n] : open) EXPECT_EQ(n, 0) << p;
  EXPECT_NE(std::find(gestures.log.begin(), gestures.log.end(), "e12"), gestures.log.end());
}

}  // namespace
}  // namespace pelm
