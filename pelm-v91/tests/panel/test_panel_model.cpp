/*
 * Exercises the panel's input logic without a toolkit: hand-made ControlInput values go through
 * fader_frame, and the begin, set and end calls that come out are recorded. A full frame runs in a
 * fixed order, sync_fader_drag first, then fader_frame for the rows, then fader_frame_end. One
 * FaderDrag is carried through these steps and holds the gesture that is open, while the wheel
 * remainder lives in a separate accumulator. Further tests cover the marker for the other board,
 * the toggles and the clip LED, and a random run checks that the gestures balance.
 */
#include "pelm-v91/src/panel/panel_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pelm-v91/tests/panel_params_fixture.h"

namespace pelm {
namespace {

// Records gestures and checks their balance as they come: begin only on a closed parameter,
// set and end only on an open one.
class Gestures final : public ParamGestures {
 public:
  // One logged call. Begin and end store 0 as the value, so only entries of kind 's' carry a
  // meaningful one.
  struct Call {
    char kind;  // 'b', 's', 'e'
    uint32_t param;
    float value;
  };
  void begin(ParamId p) override {
    // insert() reports false when the id is already in the set, which means a second begin came
    // with no end in between.
    if (!open.insert(p.value).second) faults.push_back("begin on open " + std::to_string(p.value));
    calls.push_back({'b', p.value, 0});
  }
  void set(ParamId p, float v) override {
    // A fault is stored, not asserted, and the call is logged all the same, so a test can run its
    // whole sequence and then print the first fault.
    if (!open.count(p.value)) faults.push_back("set on closed " + std::to_string(p.value));
    calls.push_back({'s', p.value, v});
    if (apply_to != nullptr) apply_to->values[p.value] = v;
  }
  void end(ParamId p) override {
    if (open.erase(p.value) == 0) faults.push_back("end on closed " + std::to_string(p.value));
    calls.push_back({'e', p.value, 0});
  }
  std::vector<Call> calls;
  std::set<uint32_t> open;
  std::vector<std::string> faults;
  // Null leaves the parameters as they were, so a drag test then sees only the value carried in
  // FaderDrag. Tests that read a parameter back or toggle it twice must set this, because the next
  // step starts from the stored value.
  TableParams* apply_to = nullptr;
};

constexpr ViewY kView{100.0f, 3.0f};  // origin y 100 points, 3 points per unit

// Panel y grows downwards as screen y does: 29.5 becomes 100 + 3 x 29.5 = 188.5.
float screen_y(float panel_y) { return kView.origin_y + kView.s * panel_y; }

// Row of "band_n" in the left table.
size_t left_row(int band) { return static_cast<size_t>(29 - band); }

TEST(PanelModel, FaderGeometry) {
  // The slot runs from y 11.3 to 47.7 and the travel stops 1.7 short of either end, at 13 and 46.
  // Value 0.5 therefore stands at 46 - 0.5 x 33 = 29.5.
  const FaderGeometry g = fader_geometry(LEFT_FADERS[left_row(1)], 0.5f);
  EXPECT_FLOAT_EQ(g.cx, 276.0f);
  EXPECT_FLOAT_EQ(g.top, 13.0f);
  EXPECT_FLOAT_EQ(g.bottom, 46.0f);
  EXPECT_NEAR(g.travel, 33.0f, 1e-5);
  EXPECT_NEAR(g.cy, 29.5f, 1e-5);
  EXPECT_NEAR(g.cap.x1 - g.cap.x0, 1.15f, 1e-4);
  EXPECT_NEAR(g.cap.y1 - g.cap.y0, 2.6f, 1e-5);
  // The hit area starts 2.5 units left of the centre line and reaches one cap height, 2.6, past
  // each end of the travel, so a cap standing at either limit lies within it.
  EXPECT_FLOAT_EQ(g.hit.x0, 273.5f);
  EXPECT_FLOAT_EQ(g.hit.y0, 10.4f);
  EXPECT_FLOAT_EQ(g.hit.y1, 48.6f);
}

// The cap is 2.6 high, so a press within 1.3 of its centre grabs it. At value 0.5 the centre is at
// 29.5: a press at 29.0 leaves the value alone, while 28.19 is 1.31 away and gives 17.81 / 33 =
// 0.54. A press past the end is clamped: (46 - 48) / 33 becomes 0.
TEST(PanelModel, DragStartGrabsTheCapOrJumpsToThePointer) {
  struct Case {
    const char* name;
    float pointer_panel_y;
    bool sets;
    float value;
  };
  const Case cases[] = {
      {"on the cap", 29.0f, false, 0.5f},
      {"above the cap", 20.0f, true, (46.0f - 20.0f) / 33.0f},
      {"below the end of travel", 48.0f, true, 0.0f},
      {"just outside the grab distance", 29.5f - 1.31f, true, (46.0f - 28.19f) / 33.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableParams params;
    Gestures g;
    FaderDrag drag;
    float acc = 0;
    ControlInput in;
    in.drag_started = in.dragged = true;
    in.pointer_y = screen_y(c.pointer_panel_y);
    fader_frame(LEFT_FADERS, left_row(1), 0, in, kView, params, drag, acc, g);
    ASSERT_GE(g.calls.size(), 1u);
    EXPECT_EQ(g.calls[0].kind, 'b');
    EXPECT_EQ(g.calls[0].param, 1u);
    // The start's own set (if any), then the drag step's set of the same value.
    const size_t sets = std::count_if(g.calls.begin(), g.calls.end(), [](auto& x) { return x.kind == 's'; });
    EXPECT_EQ(sets, c.sets ? 2u : 1u);
    EXPECT_NEAR(g.calls.back().value, c.value, 1e-4);
    EXPECT_NEAR(drag.value, c.value, 1e-4);
    // fader_frame leaves the phase at kActive; fader_frame_end, which is not called here, is what
    // turns it into kOpen.
    EXPECT_EQ(drag.phase, FaderDrag::kActive);
    EXPECT_EQ(drag.slot, left_row(1));
    EXPECT_TRUE(g.open.count(1u));
  }
}

// Each frame moves 33 points, which is 11 units or a third of the travel, so three plain frames go
// from 1 to 0 and three with Shift only to 0.9. The recorder does not write to params here, so the
// parameter stays at 1 and the movement has to add up in drag.value.
TEST(PanelModel, DraggingFollowsThePointerAndShiftIsTenTimesFiner) {
  struct Case {
    const char* name;
    bool shift;
    float expected;
  };
  const Case cases[] = {{"plain: the whole travel", false, 0.0f}, {"shift: a tenth", true, 0.9f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableParams params;
    params.values[5] = 1.0f;
    Gestures g;
    FaderDrag drag;
    float acc = 0;
    ControlInput start;
    start.drag_started = start.dragged = true;
    start.pointer_y = screen_y(13.0f);  // on the cap at value 1
    fader_frame(LEFT_FADERS, left_row(5), 0, start, kView, params, drag, acc, g);
    fader_frame_end(drag, true, g);
    // 33 units x s points downwards, in three frames.
    for (int f = 0; f < 3; ++f) {
      ControlInput in;
      in.dragged = true;
      in.shift = c.shift;
      in.drag_dy = 11.0f * kView.s;
      fader_frame(LEFT_FADERS, left_row(5), 0, in, kView, params, drag, acc, g);
      fader_frame_end(drag, true, g);
    }
    EXPECT_NEAR(drag.value, c.expected, 1e-5);
    EXPECT_NEAR(g.calls.back().value, c.expected, 1e-5);
    ControlInput stop;
    stop.drag_stopped = true;
    fader_frame(LEFT_FADERS, left_row(5), 0, stop, kView, params, drag, acc, g);
    EXPECT_EQ(drag.phase, FaderDrag::kIdle);
    EXPECT_EQ(g.calls.back().kind, 'e');
    EXPECT_TRUE(g.open.empty());
    EXPECT_TRUE(g.faults.empty());
  }
}

// A step is 40 points and changes the value by 0.02, or 0.002 with Shift. For {25, 25} the first
// frame only stores 25; the second reaches 50, takes one step and keeps 10. For -90 two steps fall
// into one frame and share one gesture, leaving -10. At the top the value is clamped but the
// points are still used up, so no rest remains.
TEST(PanelModel, WheelStepsEveryFortyPointsAndKeepsTheRest) {
  struct Case {
    const char* name;
    std::vector<float> deltas;
    bool shift;
    float start;
    float expected;
    float rest;
    size_t gestures;
  };
  const Case cases[] = {
      {"25 then 25", {25, 25}, false, 0.5f, 0.52f, 10, 1}, {"-90", {-90}, false, 0.5f, 0.46f, -10, 1},
      {"shift", {40}, true, 0.5f, 0.502f, 0, 1},           {"clamped at the top", {80}, false, 0.99f, 1.0f, 0, 1},
      {"below one step", {39}, false, 0.5f, 0.5f, 39, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableParams params;
    params.values[7] = c.start;
    Gestures g;
    g.apply_to = &params;
    FaderDrag drag;
    float acc = 0;
    for (float d : c.deltas) {
      ControlInput in;
      in.hovered = true;
      in.shift = c.shift;
      in.wheel_dy = d;
      fader_frame(LEFT_FADERS, left_row(7), 0, in, kView, params, drag, acc, g);
    }
    EXPECT_NEAR(params.normalized(ParamId{7}), c.expected, 1e-6);
    EXPECT_FLOAT_EQ(acc, c.rest);
    // A gesture is three calls, begin, set and end; a frame that completes no step must send none.
    EXPECT_EQ(g.calls.size(), 3 * c.gestures);
    EXPECT_EQ(drag.phase, FaderDrag::kIdle) << "wheel steps leave the drag alone";
  }
}

// Ignored points are dropped, not saved: acc stays 0, so they cannot turn into a step once the
// pointer is back or the drag is over. The second input also has dragged without drag_started,
// which must not open a gesture.
TEST(PanelModel, WheelIsIgnoredWhileDraggingOrNotHovered) {
  TableParams params;
  Gestures g;
  FaderDrag drag;
  float acc = 0;
  ControlInput away;
  away.wheel_dy = 80;
  fader_frame(LEFT_FADERS, 0, 0, away, kView, params, drag, acc, g);
  ControlInput dragging;
  dragging.hovered = dragging.dragged = true;
  dragging.wheel_dy = 80;
  fader_frame(LEFT_FADERS, 0, 0, dragging, kView, params, drag, acc, g);
  EXPECT_TRUE(g.calls.empty());
  EXPECT_EQ(acc, 0.0f);
}

// A reset is a complete gesture within one frame, hence three calls, and it goes to the
// parameter's own default: 0.5 for a band, 0.5514 for LEVEL.
TEST(PanelModel, DoubleClickAndCommandClickReset) {
  struct Case {
    const char* name;
    size_t row;
    uint32_t param;
    bool double_click, command;
    bool resets;
    float expected;
  };
  const Case cases[] = {
      {"double click on a band", left_row(12), 12, true, false, true, 0.5f},
      {"command-click on LEVEL", 29, 30, false, true, true, 0.5514f},
      {"plain click", left_row(12), 12, false, false, false, 0.9f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableParams params;
    params.values[c.param] = 0.9f;
    Gestures g;
    g.apply_to = &params;
    FaderDrag drag;
    float acc = 0;
    ControlInput in;
    in.hovered = in.clicked = true;
    in.double_clicked = c.double_click;
    in.command = c.command;
    fader_frame(LEFT_FADERS, c.row, 0, in, kView, params, drag, acc, g);
    EXPECT_NEAR(params.normalized(ParamId{c.param}), c.expected, 1e-6);
    EXPECT_EQ(g.calls.size(), c.resets ? 3u : 0u);
  }
}

// kActive marks a gesture that its row drove in the current frame. fader_frame_end steps it down
// to kOpen, and the next dragged frame raises it again, so the same gesture spans many frames
// without a second begin.
TEST(PanelModel, GestureStaysOpenWhileDraggedAndEndsInTheFirstFrameWithout) {
  TableParams params;
  Gestures g;
  FaderDrag drag;
  float acc = 0;
  ControlInput start;
  start.drag_started = start.dragged = true;
  fader_frame(LEFT_FADERS, 3, 0, start, kView, params, drag, acc, g);
  fader_frame_end(drag, true, g);
  EXPECT_EQ(drag.phase, FaderDrag::kOpen);
  ControlInput held;
  held.dragged = true;
  fader_frame(LEFT_FADERS, 3, 0, held, kView, params, drag, acc, g);
  EXPECT_EQ(drag.phase, FaderDrag::kActive);
  fader_frame_end(drag, true, g);
  EXPECT_EQ(drag.phase, FaderDrag::kOpen);
  EXPECT_EQ(g.open.size(), 1u);
  // No drag and no drag stop reported: the frame end closes it.
  fader_frame_end(drag, false, g);
  EXPECT_EQ(drag.phase, FaderDrag::kIdle);
  EXPECT_TRUE(g.open.empty());
  EXPECT_EQ(g.calls.back().kind, 'e');
  EXPECT_EQ(g.calls.back().param, params.fader_param(0, LEFT_FADERS[3].id).value);
  EXPECT_TRUE(g.faults.empty());
}

TEST(PanelModel, ShownBoardChangingMidDragEndsTheBegunParameter) {
  // Dragging band 12 of the left board; then the right board is shown (panel side switched in
  // STEREO). Row 17 of the left table is band 12, of the right table band 17.
  TableParams params;
  Gestures g;
  FaderDrag drag;
  float acc = 0;
  ControlInput start;
  start.drag_started = start.dragged = true;
  fader_frame(LEFT_FADERS, left_row(12), 0, start, kView, params, drag, acc, g);
  fader_frame_end(drag, true, g);
  ASSERT_EQ(g.open, std::set<uint32_t>{12});

  const int board = shown_board(true, true);
  ASSERT_EQ(board, 1);
  // Has to run before the rows of the new board, since row 17 now maps to another parameter. The
  // end must go to the id remembered in the drag, not to one looked up again from the row.
  sync_fader_drag(drag, RIGHT_FADERS, board, params, g);
  EXPECT_TRUE(g.open.empty());
  EXPECT_EQ(g.calls.back().kind, 'e');
  EXPECT_EQ(g.calls.back().param, 12u) << "ended on the parameter it was begun on";
  // The same row of the right board then reports its drag stop: nothing is left to end.
  ControlInput stop;
  stop.drag_stopped = true;
  fader_frame(RIGHT_FADERS, left_row(12), board, stop, kView, params, drag, acc, g);
  fader_frame_end(drag, false, g);
  EXPECT_TRUE(g.faults.empty());
  EXPECT_EQ(std::count_if(g.calls.begin(), g.calls.end(), [](auto& x) { return x.kind == 'e'; }), 1);
}

TEST(PanelModel, SyncKeepsAGestureWhoseRowStillDrivesItsParameter) {
  TableParams params;
  Gestures g;
  FaderDrag drag;
  float acc = 0;
  ControlInput start;
  start.drag_started = true;
  fader_frame(LEFT_FADERS, 4, 0, start, kView, params, drag, acc, g);
  params.is_stereo = false;  // LINK: still the left board
  // With is_stereo false, shown_board gives 0 even for the right panel side, so row 4 keeps its
  // table, board and parameter and the drag must survive.
  sync_fader_drag(drag, LEFT_FADERS, shown_board(true, params.stereo()), params, g);
  EXPECT_EQ(drag.phase, FaderDrag::kActive);
  EXPECT_EQ(g.open.size(), 1u);
  close_fader_drag(drag, g);
  EXPECT_TRUE(g.open.empty());
  EXPECT_EQ(drag.phase, FaderDrag::kIdle);
  // Closing an idle drag must do nothing; a second end would show up as a fault.
  close_fader_drag(drag, g);
  EXPECT_TRUE(g.faults.empty());
}

TEST(PanelModel, ShownBoard) {
  EXPECT_EQ(shown_board(false, true), 0);
  EXPECT_EQ(shown_board(true, true), 1);
  EXPECT_EQ(shown_board(true, false), 0) << "LINK shows the left board";
  EXPECT_EQ(shown_board(false, false), 0);
}

// The marker puts the other board's value on the shown board's slot: 0.75 gives y 46 - 0.75 x 33 =
// 21.25 on that slot's centre line. There is none while the other board's value is within 1e-4 of
// its default, as for band 16 at 0.50005 and for the untouched band 5.
TEST(PanelModel, OtherBoardMarkers) {
  TableParams params;
  params.values[17] = 0.75f;         // left band 17 at +6 dB
  params.values[16] = 0.5f + 5e-5f;  // within 1e-4 of the default
  // Shown: the right board; row of band 17 in the right table is 17.
  const std::optional<Rect> m = other_board_marker(RIGHT_FADERS, 17, 0, params);
  ASSERT_TRUE(m.has_value());
  const FaderGeometry g = fader_geometry(RIGHT_FADERS[17], 0.75f);
  EXPECT_FLOAT_EQ((m->y0 + m->y1) / 2, g.cy);
  EXPECT_FLOAT_EQ((m->x0 + m->x1) / 2, RIGHT_FADERS[17].x + 0.8f);
  EXPECT_FALSE(other_board_marker(RIGHT_FADERS, 16, 0, params).has_value());
  EXPECT_FALSE(other_board_marker(RIGHT_FADERS, 5, 0, params).has_value());
}

// Each toggle reads the stored value and sends begin, set and end, so three toggles give nine
// calls. Without apply_to the second toggle would read the starting 1 again and send 0 twice.
TEST(PanelModel, ButtonsToggle) {
  TableParams params;
  Gestures g;
  g.apply_to = &params;
  toggle_param(params.eq_on_param(1), params, g);
  EXPECT_EQ(params.normalized(ParamId{131}), 0.0f);
  toggle_param(params.eq_on_param(1), params, g);
  EXPECT_EQ(params.normalized(ParamId{131}), 1.0f);
  toggle_param(params.power_param(), params, g);
  EXPECT_EQ(params.normalized(ParamId{200}), 0.0f);
  EXPECT_EQ(g.calls.size(), 9u);
  EXPECT_TRUE(g.faults.empty());
}

TEST(PanelModel, ClipLed) {
  std::array<std::atomic<float>, 2> clips{};
  float hold = 0;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // STEREO, left shown: the right board's flag waits until the right board is shown.
  clips[1] = 1.0f;
  EXPECT_FALSE(clip_led_frame(clips, true, 0, hold, 0.015f, true));
  EXPECT_EQ(clips[1].load(), 1.0f);
  EXPECT_TRUE(clip_led_frame(clips, true, 1, hold, 0.015f, true));
  EXPECT_EQ(clips[1].load(), 0.0f);
  // The frame that takes a flag sets the hold to its full length and does not subtract its own
  // time.
  EXPECT_FLOAT_EQ(hold, kLedHoldSeconds);
  // Held for 0.15 s after the last flag.
  float t = 0;
  while (clip_led_frame(clips, true, 1, hold, 0.02f, true)) t += 0.02f;
  // From 0.15, seven frames of 0.02 leave 0.01 and stay lit; the eighth would go below zero and is
  // dark, so t stops at 0.14.
  EXPECT_NEAR(t, 0.14f, 1e-4);
  // LINK: both flags cleared, the larger counts, a NaN loses.
  struct Case {
    float l, r;
    bool lit;
  };
  // The NaN is tried on both sides because comparisons with NaN are false, so a maximum written as
  // one comparison can drop it in one order and return it in the other. A flag of 0.5 is not
  // enough to light the LED.
  const Case cases[] = {{1.0f, 0.0f, true},
                        {0.0f, 1.0f, true},
                        {1.0f, nan, true},
                        {nan, 1.0f, true},
                        {0.5f, nan, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.l) + " " + std::to_string(c.r));
    // Without this reset the light held from one case would carry over and hide a dark result in
    // the next.
    hold = 0;
    clips[0] = c.l;
    clips[1] = c.r;
    EXPECT_EQ(clip_led_frame(clips, false, 0, hold, 0.015f, true), c.lit);
    EXPECT_EQ(clips[0].load(), 0.0f);
    EXPECT_EQ(clips[1].load(), 0.0f);
  }
  // POWER off: dark, yet the flags are cleared and the hold runs.
  hold = 0;
  clips[0] = 1.0f;
  EXPECT_FALSE(clip_led_frame(clips, true, 0, hold, 0.015f, false));
  EXPECT_EQ(clips[0].load(), 0.0f);
  EXPECT_FLOAT_EQ(hold, kLedHoldSeconds);
}

// The inputs are rougher than a real drag: the active row is drawn anew in every frame, so a drag
// may start on one row while another still has its gesture open, and a stop may reach a row that
// began nothing. The balance must hold regardless.
TEST(PanelModel, EveryBeginHasExactlyOneEndOnTheSameParameter) {
  // Random frames of drags, stops, wheel turns, clicks and board switches on random rows.
  unsigned seed = 0;
  if (const char* s = std::getenv("PELM_SEED")) seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  // 0 stands for no seed, so PELM_SEED unset, 0 or not a number gives a fresh random one.
  if (seed == 0) seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (PELM_SEED to repeat)");
  std::printf("panel gesture balance: seed %u\n", seed);
  std::mt19937 rng(seed);
  TableParams params;
  Gestures g;
  g.apply_to = &params;
  FaderDrag drag;
  // One wheel remainder for each row, kept when the shown board changes.
  std::array<float, 30> acc{};
  bool panel_right = false;
  for (int frame = 0; frame < 4000; ++frame) {
    if (rng() % 25 == 0) panel_right = !panel_right;
    if (rng() % 40 == 0) params.is_stereo = !params.is_stereo;
    const int board = shown_board(panel_right, params.is_stereo);
    const FaderTable& table = board == 1 ? RIGHT_FADERS : LEFT_FADERS;
    sync_fader_drag(drag, table, board, params, g);
    // The toolkit reports at most one start and one stop per frame; sometimes nothing at all.
    const size_t active = rng() % 30;
    const unsigned event = rng() % 8;
    bool any_dragged = false;
    for (size_t k = 0; k < 30; ++k) {
      ControlInput in;
      if (k == active) {
        in.hovered = rng() % 2 == 0;
        in.drag_started = event == 0;
        in.dragged = event <= 2;
        in.drag_stopped = event == 3;
        in.clicked = event == 4;
        in.double_clicked = event == 4 && rng() % 2 == 0;
        in.command = rng() % 5 == 0;
        in.shift = rng() % 3 == 0;
        // Panel y 0 to 59 overshoots the travel of 13 to 46 at both ends, so clamping is exercised
        // too.
        in.pointer_y = screen_y(static_cast<float>(rng() % 60));
        in.drag_dy = static_cast<float>(static_cast<int>(rng() % 21) - 10);
        in.wheel_dy = event == 5 ? static_cast<float>(static_cast<int>(rng() % 161) - 80) : 0.0f;
      }
      // Gathered over all rows, because fader_frame_end has to know whether anything at all is
      // still being dragged.
      any_dragged |= in.dragged;
      fader_frame(table, k, board, in, kView, params, drag, acc[k], g);
    }
    fader_frame_end(drag, any_dragged, g);
    // The toggle opens and closes its gesture within the call, so it may come while a fader drag
    // is open, and the check below still finds at most one open parameter.
    if (rng() % 15 == 0) toggle_param(params.eq_on_param(board), params, g);
    ASSERT_TRUE(g.faults.empty()) << g.faults.front() << " at frame " << frame;
    ASSERT_LE(g.open.size(), 1u) << "frame " << frame;
    for (const auto& [p, v] : params.values) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << p;
  }
  // The last frame may leave a drag open, so it is closed before the final balance is checked.
  close_fader_drag(drag, g);
  EXPECT_TRUE(g.open.empty());
  EXPECT_TRUE(g.faults.empty());
  // Each end closes the latest begin on the same parameter.
  std::map<uint32_t, int> depth;
  for (const Gestures::Call& c : g.calls) {
    if (c.kind == 'b') ++depth[c.param];
    if (c.kind == 'e') {
      // A begin repeated on an open parameter would raise the count to 2 and leave 1 here; an end
      // without a begin would give -1.
      ASSERT_EQ(--depth[c.param], 0);
    }
  }
}

}  // namespace
}  // namespace pelm
