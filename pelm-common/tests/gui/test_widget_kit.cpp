// The widget kit driven headless through the toolkit: pointer input in, gestures and draw
// lists out.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pelm-common/src/gui/fonts.h"
#include "pelm-common/src/gui/param_widgets.h"
#include "pelm-common/src/gui/widget_painting.h"

namespace common {
namespace {

// The values the widgets read. A parameter that is not in the map reads as its default, 0.25 for
// parameter 2 and 0.5 for the others, so a test only fills in the starting values it cares about.
class TableParams final : public ParamValues {
 public:
  float normalized(ParamId p) const override {
    auto it = values.find(p.value);
    return it != values.end() ? it->second : default_normalized(p);
  }
  float default_normalized(ParamId p) const override { return p.value == 2 ? 0.25f : 0.5f; }
  std::string value_text(ParamId) const override { return "+0.0 dB"; }
  std::map<uint32_t, float> values;
};

// Applies gestures at once (as the framework would at the next block) and logs them.
class Applied final : public ParamGestures {
 public:
  explicit Applied(TableParams& p) : params(p) {}
  void begin(ParamId) override { log.push_back('b'); }
  // Stores the value at once, so the next frame is drawn with it and later movement builds on it.
  void set(ParamId p, float v) override {
    log.push_back('s');
    params.values[p.value] = v;
  }
  void end(ParamId) override { log.push_back('e'); }
  // A reference, so the TableParams must outlive this object.
  TableParams& params;
  // One letter per call: "bse" is one whole gesture with a single change.
  std::string log;
};

class Kit : public ::testing::Test {
 protected:
  // The 800 x 400 point display is thus 200 x 100 units.
  static constexpr float kS = 4.0f;  // points per unit, origin at the screen's corner

  Kit() : ctx(&backend), gestures(params) {
    install_fonts(ctx);
    ImGuiIO& io = ctx.io();
    io.DisplaySize = ImVec2(800, 400);
    // Time in the toolkit advances by this fixed amount per frame, so the timing of clicks depends
    // on the number of frames and not on the machine.
    io.DeltaTime = 1.0f / 60.0f;
    sheet = ctx.textures().add("sheet", RgbaImage::filled(2, 2, 1, 1, 1, 255));
  }

  // One frame with the pointer at panel point p; `draw` runs in a full-screen window.
  void frame(ImVec2 p, bool down, float wheel, const std::function<void(const PanelView&)>& draw, bool shift = false) {
    ImGuiIO& io = ctx.io();
    // Input must be in place before NewFrame, which turns it into hovering, clicks and drags.
    // Button, wheel and Shift are given anew for each frame, so none of them lingers from the one
    // before.
    io.MousePos = ImVec2(p.x * kS, p.y * kS);
    io.MouseDown[0] = down;
    io.MouseWheel = wheel;
    io.KeyShift = shift;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("kit", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollWithMouse |
                     ImGuiWindowFlags_NoBackground);
    const PanelView view{ImGui::GetWindowDrawList(), ImVec2(0, 0), kS, &ctx.fonts()};
    draw(view);
    ImGui::End();
    // Completes the draw lists, which the tests read through GetDrawData() before they start
    // another frame.
    ImGui::Render();
  }

  // Presses at `from`, moves down by `dy` points (at least 8) in steps and releases.
  void drag(ImVec2 from, float dy, const std::function<void(const PanelView&)>& draw, bool shift = false) {
    // A frame with the button up comes first, so that the next one counts as a fresh press over
    // the widget.
    frame(from, false, 0, draw, shift);
    frame(from, true, 0, draw, shift);
    // The first move passes the toolkit's drag threshold; the drag counts from the press.
    const float start = std::copysign(8.0f, dy) / kS;
    const float end = dy / kS;
    frame(ImVec2(from.x, from.y + start), true, 0, draw, shift);
    const int n = 8;
    // Covers the rest of the way in equal steps: for dy = -14, start is -2 units and end is -3.5,
    // so each frame moves by -0.1875 units.
    for (int i = 1; i <= n; ++i) frame(ImVec2(from.x, from.y + start + (end - start) * i / n), true, 0, draw, shift);
    frame(ImVec2(from.x, from.y + end), false, 0, draw, shift);
  }

  // The order of these members matters, as they are built from the top and destroyed from the
  // bottom: ctx needs its backend, gestures refers to params, and sheet is dropped while its
  // context still exists.
  HeadlessTextures backend;
  GuiContext ctx;
  TableParams params;
  Applied gestures;
  TextureHandle sheet;
};

TEST(KnobFrames, ValuesPickTheirFrame) {
  struct Case {
    float value;
    int frame;
  };
  // The value is clamped to 0 to 1 and scaled to frames 0 to 200 with rounding: 0.2475 * 200 =
  // 49.5 picks frame 50.
  const Case cases[] = {{-0.3f, 0}, {0.0f, 0}, {0.5f, 100}, {0.2475f, 50}, {1.0f, 200}, {1.6f, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(knob_frame_index(c.value), c.frame);
  }
}

TEST_F(Kit, KnobFrameAtHalfIsColumnTenRowSix) {
  // The pointer stays off the panel, so hovering cannot affect what is drawn.
  frame(ImVec2(-10, -10), false, 0, [&](const PanelView& v) { draw_knob_frame(v, sheet, 50, 20, 10, 0.5f); });
  const ImDrawList* list = ImGui::GetDrawData()->CmdLists[0];
  // AddImage writes the corners top-left, top-right, bottom-right, bottom-left.
  const ImDrawVert* q = &list->VtxBuffer[list->VtxBuffer.Size - 4];
  // Value 0.5 is frame 100, and the sheet has 15 columns and 14 rows: 100 = 6 * 15 + 10. Texture
  // coordinates are fractions of the sheet, so a 2 x 2 picture is enough to test them.
  EXPECT_FLOAT_EQ(q[0].uv.x, 10.0f / 15.0f);
  EXPECT_FLOAT_EQ(q[0].uv.y, 6.0f / 14.0f);
  EXPECT_FLOAT_EQ(q[2].uv.x, 11.0f / 15.0f);
  EXPECT_FLOAT_EQ(q[2].uv.y, 7.0f / 14.0f);
  // A size of 10 centred on (50, 20) puts the left edge at 45 and the bottom edge at 25.
  EXPECT_FLOAT_EQ(q[0].pos.x, 45 * kS);
  EXPECT_FLOAT_EQ(q[2].pos.y, 25 * kS);
}

TEST_F(Kit, TwoStateSpriteShowsOffAboveOn) {
  struct Case {
    bool on;
    float v0, v1;
  };
  const Case cases[] = {{false, 0.0f, 0.5f}, {true, 0.5f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.on);
    frame(ImVec2(-10, -10), false, 0, [&](const PanelView& v) { draw_two_state_sprite(v, sheet, 20, 20, 8, c.on); });
    const ImDrawList* list = ImGui::GetDrawData()->CmdLists[0];
    // The sprite is the last thing drawn, so its corners are the last four vertices, with q[0] top
    // left and q[2] bottom right.
    const ImDrawVert* q = &list->VtxBuffer[list->VtxBuffer.Size - 4];
    EXPECT_FLOAT_EQ(q[0].uv.y, c.v0);
    EXPECT_FLOAT_EQ(q[2].uv.y, c.v1);
    EXPECT_FLOAT_EQ(q[2].pos.x - q[0].pos.x, 8 * kS) << "a square of size units";
  }
}

TEST_F(Kit, LedColoursByKind) {
  struct Case {
    int kind;
    ImU32 colour;
  };
  // Kind 0 is painted in the same colour as kind 3.
  const Case cases[] = {{1, IM_COL32(120, 255, 120, 255)},
                        {2, IM_COL32(255, 55, 35, 255)},
                        {3, IM_COL32(255, 200, 60, 255)},
                        {0, IM_COL32(255, 200, 60, 255)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    frame(ImVec2(-10, -10), false, 0, [&](const PanelView& v) { led_widget(v, 50, 20, c.kind, true); });
    const ImDrawList* list = ImGui::GetDrawData()->CmdLists[0];
    ASSERT_GT(list->VtxBuffer.Size, 0);
    EXPECT_EQ(list->VtxBuffer[0].col, c.colour);
  }
  frame(ImVec2(-10, -10), false, 0, [&](const PanelView& v) { led_widget(v, 50, 20, 1, false); });
  EXPECT_EQ(ImGui::GetDrawData()->TotalVtxCount, 0) << "an unlit LED paints nothing";
}

TEST_F(Kit, ScaledImagePicksItsResolutionByTheViewScaleAlone) {
  // The full picture takes over once the view scale passes the reduced copy's density by 4
  // percent; the two middle cases sit just below and just above that limit.
  ScaledImage img{ctx.textures().add("full", RgbaImage::filled(4, 4, 0, 0, 0, 255)),
                  ctx.textures().add("reduced", RgbaImage::filled(2, 2, 0, 0, 0, 255)), 3.774f};
  struct Case {
    float s;
    bool full;
  };
  // 1.04 x 3.774 = 3.92496.
  const Case cases[] = {{1.0f, false}, {3.9249f, false}, {3.9251f, true}, {8.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(draws_full_image(img, c.s), c.full);
  }
}

// 1 / (14 n) per point: one step of a four-step knob (a quarter of its range) per 14 points.
TEST_F(Kit, SteppedKnobMovesAStepPer14PointsOfDragAndPerWholeWheelNotch) {
  const KitParam knob{ParamKind::Int, ParamId{1}, 4u};
  params.values[1] = 0.25f;
  auto draw = [&](const PanelView& v) { knob_widget(v, 77, knob, params, sheet, 50, 30, 20, 8, gestures); };
  drag(ImVec2(50, 30), -14.0f, draw);  // upwards raises
  EXPECT_NEAR(params.normalized(ParamId{1}), 0.5f, 1e-5);
  // The whole drag is one gesture from press to release; how many sets lie between is left open.
  EXPECT_EQ(gestures.log.front(), 'b');
  EXPECT_EQ(gestures.log.back(), 'e');
  gestures.log.clear();
  // A wheel line counts as 40 points, and so does a step. What is left over carries into the next
  // frame, so each case builds on the ones before and their order must stay.
  struct Step {
    float wheel_lines;
    float value_after;
  };
  // 20 points wait, the next 20 make a step; -100 points are two steps down and leave -20,
  // which the next -20 make a step.
  const Step steps[] = {{0.5f, 0.5f}, {0.5f, 0.75f}, {-2.5f, 0.25f}, {-0.5f, 0.0f}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.wheel_lines);
    frame(ImVec2(50, 30), false, s.wheel_lines, draw);
    EXPECT_NEAR(params.normalized(ParamId{1}), s.value_after, 1e-6);
  }
  // The first wheel frame only adds to the remainder and plays no gesture. The two steps down in
  // the third frame make a single set.
  EXPECT_EQ(gestures.log, "bsebsebse");
}

TEST_F(Kit, ContinuousKnobWheelKeepsNoRemainderAndShiftIsFine) {
  // Without a step count the knob is continuous. Parameter 3 is not in the map, so it starts at
  // 0.5.
  const KitParam knob{ParamKind::Float, ParamId{3}, std::nullopt};
  auto draw = [&](const PanelView& v) { knob_widget(v, 78, knob, params, sheet, 50, 30, 20, 8, gestures); };
  frame(ImVec2(50, 30), false, 0, draw);
  frame(ImVec2(50, 30), false, 1.0f, draw);
  EXPECT_NEAR(params.normalized(ParamId{3}), 0.52f, 1e-6);
  frame(ImVec2(50, 30), false, 0.5f, draw);
  EXPECT_NEAR(params.normalized(ParamId{3}), 0.53f, 1e-6);
  frame(ImVec2(50, 30), false, 0, draw);
  frame(ImVec2(50, 30), false, 1.0f, draw, true);
  // Shift cuts the 0.02 per wheel line to a tenth, so 0.53 becomes 0.532.
  EXPECT_NEAR(params.normalized(ParamId{3}), 0.532f, 1e-6);
  // 100 points of drag at 0.005 per point.
  drag(ImVec2(50, 30), 100.0f, draw);
  // Dragging down lowers the value: 0.532 - 100 * 0.005 = 0.032.
  EXPECT_NEAR(params.normalized(ParamId{3}), 0.032f, 1e-4);
}

TEST_F(Kit, KnobDoubleClickResetsToTheDefault) {
  // The default of 0.25 lies between two of this knob's ten steps, so the check below also shows
  // that a reset does not snap to a step.
  const KitParam knob{ParamKind::Int, ParamId{2}, 10u};
  params.values[2] = 0.9f;
  auto draw = [&](const PanelView& v) { knob_widget(v, 79, knob, params, sheet, 50, 30, 20, 8, gestures); };
  // The presses come in the second and fourth frames, about 33 ms apart, which is well within the
  // toolkit's double-click time.
  for (bool down : {false, true, false, true, false}) frame(ImVec2(50, 30), down, 0, draw);
  EXPECT_FLOAT_EQ(params.normalized(ParamId{2}), 0.25f);
  // The first click changes nothing and logs nothing; the reset is the only gesture.
  EXPECT_EQ(gestures.log, "bse");
}

TEST_F(Kit, ImageFaderFollowsTheDragOverItsTravel) {
  const KitParam fader{ParamKind::Float, ParamId{4}, std::nullopt};
  params.values[4] = 1.0f;
  // Travel 30 units from top 10 (value 1) to bottom 40: 120 points of drag move it from 1 to 0.
  auto draw = [&](const PanelView& v) { image_fader(v, 80, fader, params, sheet, 50, 10, 40, 2, 3, gestures); };
  drag(ImVec2(50, 10), 120.0f, draw);
  EXPECT_NEAR(params.normalized(ParamId{4}), 0.0f, 1e-5);
  // Without Shift these 120 points would cover the whole travel and end at 1.
  drag(ImVec2(50, 40), -120.0f, draw, true);
  EXPECT_NEAR(params.normalized(ParamId{4}), 0.1f, 1e-5) << "Shift: a tenth as far";
  gestures.log.clear();
  // Value 0.1 lies at 40 - 0.1 * 30 = 37, so the pointer rests one unit above it. This frame lets
  // the fader see the pointer before the wheel turns.
  frame(ImVec2(50, 36), false, 0, draw);
  frame(ImVec2(50, 36), false, 0.5f, draw);
  EXPECT_NEAR(params.normalized(ParamId{4}), 0.11f, 1e-5) << "the wheel keeps no remainder";
  EXPECT_EQ(gestures.log, "bse");
}

TEST_F(Kit, SwitchTogglesOnClickAndShowsItsPressedLook) {
  const ParamId sw{5};
  params.values[5] = 0.0f;
  auto draw = [&](const PanelView& v) { switch_widget(v, 81, sw, params, 50, 30, 6, 4, gestures); };
  // Inside the grown hit area (half a unit beyond the picture) but outside the picture.
  const ImVec2 p(53.4f, 30.0f);
  // A picture 6 units wide centred on 50 ends at 53 and the hit area at 53.5, so 53.4 lies between
  // the two.
  for (bool down : {false, true, false}) frame(p, down, 0, draw);
  EXPECT_EQ(params.normalized(sw), 1.0f);
  // The pointer leaves first, so what is painted comes from the switch being on and not from
  // hovering.
  frame(ImVec2(-10, -10), false, 0, draw);
  EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0) << "pressed look while on";
  // The frame before had the button up, so this press counts as a new click without a leading
  // frame.
  for (bool down : {true, false}) frame(p, down, 0, draw);
  EXPECT_EQ(params.normalized(sw), 0.0f);
  frame(ImVec2(-10, -10), false, 0, draw);
  EXPECT_EQ(ImGui::GetDrawData()->TotalVtxCount, 0) << "off and not hovered: nothing painted";
  EXPECT_EQ(gestures.log, "bsebse");
}

}  // namespace
}  // namespace common
