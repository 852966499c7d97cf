// The host-window adapter driven as the shell drives it, with a recording window, a clock the
// test sets and a renderer that only records.
#include "pelm-common/src/gui/host_window_adapter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelm-common/src/gui/fonts.h"

namespace common {
namespace {

// Satisfies the shell's interface without a display. No function address is ever returned, so it
// only suits a renderer that makes no GL calls.
class NoGl final : public orrim::GlContext {
 public:
  void make_current() override {}
  void make_not_current() override {}
  void swap_buffers() override {}
  void* get_proc_address(std::string_view) override { return nullptr; }
};

// Keeps each request in order instead of acting on it. A resize request therefore changes nothing
// until the test sends the matching Resized event itself.
class FakeWindow final : public orrim::ShellWindow {
 public:
  void set_cursor(orrim::CursorKind kind) override { cursors.push_back(kind); }
  void close_window() override { ++closes; }
  void resize_window(double w, double h) override { resizes.emplace_back(w, h); }
  void focus_window() override {}
  bool has_focus() const override { return focused; }
  orrim::GlContext& gl_context() override { return gl; }

  std::vector<orrim::CursorKind> cursors;
  std::vector<std::pair<double, double>> resizes;
  int closes = 0;
  bool focused = true;
  NoGl gl;
};

// Kept apart from the renderer because the adapter owns and destroys that one, while the tests
// still read the calls and released textures afterwards.
struct RenderLog {
  std::vector<std::string> calls;
  std::vector<uint64_t> font_generations;  // seen at each begin_frame
  HeadlessTextures textures;
};

class RecordingRenderer final : public FrameRenderer {
 public:
  explicit RecordingRenderer(RenderLog& log) : log_(log) {}
  TextureBackend* textures() override { return &log_.textures; }
  void begin_frame(GuiContext& ctx) override {
    log_.calls.push_back("begin");
    // Recorded at the start of the frame, this tells which font set the renderer would upload for
    // it.
    log_.font_generations.push_back(ctx.font_generation());
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    // The call is made for its side effect of building the atlas, and the pixels and size are not
    // used.
    ctx.io().Fonts->GetTexDataAsRGBA32(&px, &w, &h);  // a renderer builds the atlas it uploads
  }
  void end_frame(GuiContext&, const ImDrawData&) override { log_.calls.push_back("end"); }
  void shutdown(GuiContext&) override { log_.calls.push_back("shutdown"); }

 private:
  RenderLog& log_;
};

orrim::ShellEvent mouse(orrim::MouseEvent m) { return orrim::ShellEvent{std::move(m)}; }

class Adapter : public ::testing::Test {
 protected:
  Adapter() { make(); }

  void make() {
    // The window is 400 by 300 points at scale 2. The callbacks and the clock capture the fixture,
    // so a test steers them by changing members between ticks.
    adapter = std::make_unique<HostWindowAdapter>(
        orrim::WindowGeometry{400, 300, 800, 600, 2.0, 0.5}, std::make_unique<RecordingRenderer>(log),
        HostCallbacks{[this](HostFrame& f) { ui(f); }, [this](GuiContext&) { ++closed; },
                      [this](GuiContext& ctx) {
                        // Outside the toolkit's frame, after the frame's input.
                        before.push_back(ctx.io().DisplaySize.x);
                        if (install_fonts_before) install_fonts(ctx);
                      }},
        [this] { return now; });
  }

  // The editor stand-in: a full-window area with a button, requests as the test sets them.
  void ui(HostFrame& f) {
    ++ui_frames;
    dts.push_back(ImGui::GetIO().DeltaTime);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("editor", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorScreenPos(ImVec2(100, 100));
    // The button covers x 100 to 150 and y 100 to 120, so a press at (120, 110) hits it and a
    // pointer at (300, 250) is well outside.
    if (ImGui::Button("go", ImVec2(50, 20))) ++clicks;
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::End();
    // Asked again in each drawn frame while the option is set, so one request follows another
    // until the test clears it.
    if (repaint_after) f.ctx().request_repaint_after(*repaint_after);
    if (install_fonts_now) {
      install_fonts(f.ctx());
      // Cleared so that the installation happens in one frame only and the font generation rises
      // by one.
      install_fonts_now = false;
    }
    if (resize) f.resize_window(resize->first, resize->second);
  }

  void tick(double dt = 0.015) {
    // The clock moves before the adapter is called, so a frame sees the time that has passed since
    // the last tick.
    now += dt;
    adapter->handle_frame(window);
  }
  void send(orrim::ShellEvent e) {
    EXPECT_EQ(adapter->handle_event(window, e).kind, orrim::EventAnswer::Kind::Handled);
  }

  // Declared before the adapter and therefore destroyed after it: the renderer holds a reference
  // to this log and still writes to it on shutdown.
  RenderLog log;
  FakeWindow window;
  std::unique_ptr<HostWindowAdapter> adapter;
  double now = 100.0;
  int ui_frames = 0;
  int clicks = 0;
  int closed = 0;
  std::vector<float> dts;
  std::optional<double> repaint_after;
  std::optional<std::pair<double, double>> resize;
  bool install_fonts_now = false;
  bool install_fonts_before = false;
  std::vector<float> before;  // display width seen by each before-frame call
};

TEST_F(Adapter, FramesRunOnlyWhenInputOrARepaintIsDue) {
  repaint_after = 0.033;
  struct Step {
    const char* name;
    double dt;
    bool input;
    int frames_after;
  };
  // Ticks every 15 ms: the first draws; a 33 ms request is served at the tick 30 ms later
  // (within half a tick), not at 45 ms.
  const Step steps[] = {
      {"first tick", 0.015, false, 1},
      {"15 ms", 0.015, false, 1},
      {"30 ms", 0.015, false, 2},
      {"45 ms", 0.015, false, 2},
      {"60 ms", 0.015, false, 3},
      {"input", 0.001, true, 4},
      {"tick after input", 0.001, false, 5},
      {"settled", 0.001, false, 5},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.input) send(mouse(orrim::mouse::Move{{5, 5}, {}}));
    tick(s.dt);
    EXPECT_EQ(ui_frames, s.frames_after);
  }
  EXPECT_EQ(adapter->frames_drawn(), 5u);
  // The last frame's request is still outstanding, so the first long tick draws once more. That
  // frame asks for nothing, and the second tick draws none.
  repaint_after.reset();
  tick(1.0);
  tick(1.0);
  EXPECT_EQ(ui_frames, 6) << "without requests the window stays still";
}

TEST_F(Adapter, ClickThroughTheShellsEventsAndTimeSteps) {
  tick();
  send(mouse(orrim::mouse::Enter{}));
  send(mouse(orrim::mouse::Move{{120, 110}, {}}));
  send(mouse(orrim::mouse::Press{orrim::MouseButton::Left, {}}));
  send(mouse(orrim::mouse::Release{orrim::MouseButton::Left, {}}));
  // Press and release are queued together but reach the toolkit in separate frames, so the click
  // needs several ticks to complete.
  for (int i = 0; i < 4; ++i) tick(0.02);
  EXPECT_EQ(clicks, 1);
  ASSERT_GE(dts.size(), 3u);
  EXPECT_FLOAT_EQ(dts[1], 0.02f) << "the time step is the time since the previous frame";
  // The list holds no arrow from the first frame, so the initial cursor is not sent to the window
  // either.
  EXPECT_EQ(window.cursors, (std::vector<orrim::CursorKind>{orrim::CursorKind::Hand}))
      << "the cursor is set once, when it changes";
  send(mouse(orrim::mouse::Move{{300, 250}, {}}));
  tick();
  EXPECT_EQ(window.cursors.back(), orrim::CursorKind::Arrow);
}

TEST_F(Adapter, FontsInstalledInsideAFrameAreUploadedBeforeTheNext) {
  // The request comes from inside the ui callback, while the toolkit is still using the current
  // fonts, so the new set has to wait until the frame is finished.
  install_fonts_now = true;
  tick();
  EXPECT_EQ(adapter->context()->font_generation(), 1u) << "installed once the frame was drawn";
  EXPECT_NE(adapter->context()->fonts().find("teko"), nullptr);
  // Without input or a timed request the next tick might not draw, so the repaint is asked for
  // explicitly.
  adapter->context()->request_repaint();
  tick();
  // Generation 0 was uploaded for the frame that asked for the fonts, and generation 1 for the one
  // after it.
  EXPECT_EQ(log.font_generations, (std::vector<uint64_t>{0, 1}));
}

TEST_F(Adapter, FontsInstalledBeforeAFrameAreUsedInIt) {
  install_fonts_before = true;
  tick();
  EXPECT_EQ(log.font_generations, (std::vector<uint64_t>{1})) << "uploaded before the first frame";
  EXPECT_EQ(ui_frames, 1);
  // A resize reaches the call before the frame that takes it.
  send(orrim::ShellEvent{orrim::WindowEvent{orrim::window::Resized{{500, 300, 1000, 600, 2.0, 0.5}}}});
  tick();
  // The widths show the order within a frame: the resize is applied first, then the before-frame
  // call runs and already sees 500.
  EXPECT_EQ(before, (std::vector<float>{400.0f, 500.0f}));
}

TEST_F(Adapter, ResizeRequestsReachTheShellAtLeastOnePoint) {
  // The height is below one point and is raised to 1.0, while the width passes through unchanged.
  resize = std::make_pair(1052.0, 0.25);
  tick();
  EXPECT_EQ(window.resizes, (std::vector<std::pair<double, double>>{{1052.0, 1.0}}));
  send(orrim::ShellEvent{orrim::WindowEvent{orrim::window::Resized{{1052, 206, 2104, 412, 2.0, 0.5}}}});
  // The request is withdrawn so that the next frame only takes in the new geometry.
  resize.reset();
  tick();
  EXPECT_EQ(adapter->context()->io().DisplaySize.x, 1052.0f);
  EXPECT_EQ(adapter->context()->io().DisplaySize.y, 206.0f);
  EXPECT_EQ(adapter->context()->pixels_per_point(), 2.0f);
}

TEST_F(Adapter, FocusLossReleasesHeldKeys) {
  tick();
  orrim::KeyEvent down;
  down.key = orrim::NamedKey::Backspace;
  send(orrim::ShellEvent{down});
  tick();
  EXPECT_TRUE(adapter->context()->io().KeysDown[ImGuiKey_Backspace]);
  // No key-up event is sent. The window's lost focus is the only sign that the key can no longer
  // be followed, and without it Backspace would stay held.
  window.focused = false;  // the release goes to another window
  adapter->context()->request_repaint();
  tick();
  EXPECT_FALSE(adapter->context()->io().KeysDown[ImGuiKey_Backspace]);
}

TEST_F(Adapter, ClosingRunsTheCloseCallbackOnceAndTheRendererShutsDownLast) {
  tick();
  send(orrim::ShellEvent{orrim::WindowEvent{orrim::window::Closing{}}});
  EXPECT_EQ(closed, 1);
  // Sharing the context keeps it alive beyond the adapter, as a holder of a texture handle might
  // do.
  std::shared_ptr<GuiContext> kept = adapter->context();
  TextureHandle tex = kept->textures().add("kept", RgbaImage::filled(1, 1, 0, 0, 0, 255));
  adapter.reset();
  // Destroying the adapter after the Closing event must not run the callback a second time.
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(log.calls.back(), "shutdown");
  tex.reset();  // dropped after the renderer went: nothing is released on it
  EXPECT_TRUE(log.textures.released().empty());
}

}  // namespace
}  // namespace common
