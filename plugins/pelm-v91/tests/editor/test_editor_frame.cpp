// The editor frame driven through the host-window adapter with a recording window and
// renderer: fonts and textures per context, the about box's open and close sequence, the
// right-click menu, keyboard capture for the save-as fields.
#include "plugins/pelm-v91/src/editor/editor_frame.h"

#include "plugins/pelm-v91/src/editor/context_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "imgui/imgui_internal.h"
#include "pelm-common/src/gui/fonts.h"
#include "pelm-common/src/gui/host_window_adapter.h"
#include "pelm-common/src/gui/png_image.h"
#include "pelm-v91/src/panel/panel_model.h"
#include "pelm-v91/src/panel/panel_pictures.h"
#include "pelm-v91/src/panel/panel_skin.h"
#include "plugins/pelm-v91/src/lib/value_texts.h"

namespace {

using namespace plugin;

// Does nothing and resolves no GL function, so these tests cannot draw through it; they inspect
// ImGui's draw data and the recorded textures instead.
class NoGl final : public orrim::GlContext {
 public:
  void make_current() override {}
  void make_not_current() override {}
  void swap_buffers() override {}
  void* get_proc_address(std::string_view) override { return nullptr; }
};

// Stands in for the host's window when the adapter handles frames and events. It reports focus at
// all times and ignores requests to resize or close.
class FakeWindow final : public orrim::ShellWindow {
 public:
  void set_cursor(orrim::CursorKind) override {}
  void close_window() override {}
  void resize_window(double, double) override {}
  void focus_window() override {}
  bool has_focus() const override { return true; }
  orrim::GlContext& gl_context() override { return gl; }
  NoGl gl;
};

// Holds the texture backend by reference; the fixture owns it and has to keep it alive for as long
// as the adapter that owns this renderer.
class Renderer final : public common::FrameRenderer {
 public:
  explicit Renderer(common::HeadlessTextures& t) : textures_(t) {}
  common::TextureBackend* textures() override { return &textures_; }
  void begin_frame(common::GuiContext& ctx) override {
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels builds the font atlas if that is still to be done; ImGui needs a built
    // atlas when a frame begins. The pixels themselves are not used.
    ctx.io().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  }
  void end_frame(common::GuiContext&, const ImDrawData&) override {}
  void shutdown(common::GuiContext&) override {}

 private:
  common::HeadlessTextures& textures_;
};

// Counts gestures and drops the values, so clicks in these tests do not change parameters through
// it. The state it returns is captured from the real parameter block.
class Setter final : public fw::ParamSetter {
 public:
  explicit Setter(EqParams& p) : params_(p), table_(collect_param_map(p)) {}
  void begin_gesture(const fw::Param&) override { ++gestures; }
  void set_normalized(const fw::Param&, double) override {}
  void end_gesture(const fw::Param&) override {}
  fw::SavedState current_state() override { return fw::capture_state(table_, params_, "1.6.1"); }
  int gestures = 0;

 private:
  EqParams& params_;
  fw::ParamTable table_;
};

class Shell final : public EditorShell {
 public:
  void set_keyboard_capture(bool on) override { capture.push_back(on); }
  void request_size(std::uint32_t w, std::uint32_t h) override { sizes.emplace_back(w, h); }
  std::vector<bool> capture;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
};

void set_env(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // On Windows an empty value removes the variable, which matches unsetenv in the other branch.
  _putenv_s(name, value ? value->c_str() : "");
#else
  if (value) setenv(name, value->c_str(), 1);
  else unsetenv(name);
#endif
}

// Owns the parameters, the editor state and one window at a time. The state outlives a window:
// open() replaces the adapter and the textures but leaves the state, which is how a test imitates
// closing and reopening the editor.
class EditorFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The random part keeps test processes that run at the same time in separate folders.
    appdata_ = std::filesystem::temp_directory_path() / ("pelm-editor-frame-" + std::to_string(rd()));
    const char* old = std::getenv("APPDATA");
    if (old != nullptr) old_appdata_ = old;
    // Set before make_editor_state(), so that the state is created with the variable pointing to
    // the test's own folder and not to the user's.
    set_env("APPDATA", appdata_.string());
    state = make_editor_state();
    open();
  }
  void TearDown() override {
    adapter.reset();
    // If the variable did not exist before, old_appdata_ is empty and this removes it again.
    set_env("APPDATA", old_appdata_);
  }

  // A new window: a new GUI context on a new texture backend.
  void open(double w = 1315, double h = 250) {
    // The old adapter goes first, because its renderer still refers to the textures replaced on
    // the next line.
    adapter.reset();
    textures = std::make_unique<common::HeadlessTextures>();
    adapter = std::make_unique<common::HostWindowAdapter>(
        orrim::WindowGeometry{w, h, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 1.0, 1.0},
        std::make_unique<Renderer>(*textures),
        common::HostCallbacks{[this](common::HostFrame& f) {
                                ++frames;
                                // Read before editor_update runs, so it names the font the frame
                                // began with and not one pushed while drawing.
                                fonts_seen.emplace_back(ImGui::GetFont()->ConfigData[0].Name);
                                editor_update(f.shared_ctx(), setter, state, shared, shell, common::PresetClock::now());
                              },
                              nullptr, [this](common::GuiContext& ctx) { prepare_editor_frame(ctx, state); }},
        [this] { return now; });
  }
  // Time moves just here, by 0.05 s a frame, through the clock handed to the adapter; results do
  // not depend on how fast the test runs.
  void frame() {
    now += 0.05;
    adapter->handle_frame(window);
  }
  void send(orrim::MouseEvent e) { adapter->handle_event(window, orrim::ShellEvent{std::move(e)}); }
  // Move, press and release get a frame apiece, so the widget under the pointer sees hover, button
  // down and button up in turn. A click therefore advances three frames, and checks after it see
  // the state at the end of the release frame.
  void click(float x, float y, orrim::MouseButton b = orrim::MouseButton::Left) {
    send(orrim::mouse::Move{{x, y}, {}});
    frame();
    send(orrim::mouse::Press{b, {}});
    frame();
    send(orrim::mouse::Release{b, {}});
    frame();
  }
  bool about_drawn() {
    ImGuiWindow* w = ImGui::FindWindowByName("droven-about");
    // ImGui keeps a window's record after it is no longer submitted, so finding it by name is not
    // enough; Active tells whether the last frame drew it.
    return w != nullptr && w->Active;
  }

  std::filesystem::path appdata_;
  std::optional<std::string> old_appdata_;
  std::shared_ptr<EqParams> params = std::make_shared<EqParams>();
  EditorShared shared{params, params->editor_state, std::make_shared<pelm::ClipIndicators>()};
  Setter setter{*params};
  Shell shell;
  EditorState state;
  FakeWindow window;
  std::unique_ptr<common::HeadlessTextures> textures;
  // Declared after the textures, the state and the window, so it is destroyed before them.
  std::unique_ptr<common::HostWindowAdapter> adapter;
  double now = 100.0;
  int frames = 0;
  std::vector<std::string> fonts_seen;  // the font each frame starts with
};

// The logo's centre on the left board at the default size.
ImVec2 logo_centre() {
  // 220 is the window height of 250 less the top bar of 30; the bar is added back to y below.
  const PanelFit f = fit_panel(1315, 220);
  const pelm::PanelLayout& l = pelm::LEFT_LAYOUT;
  return ImVec2(f.offset.x + f.s * (l.logo_pos.x + l.logo_size.x / 2),
                kTopBarHeight + f.offset.y + f.s * (l.logo_pos.y + l.logo_size.y / 2));
}

TEST_F(EditorFrame, TexturesAreInstalledOncePerContext) {
  frame();
  const std::size_t first = textures->uploads().size();
  EXPECT_GT(first, 0u);
  ASSERT_TRUE(state.skins);
  for (int k = 0; k < 3; ++k) frame();
  EXPECT_EQ(textures->uploads().size(), first) << "later frames install nothing";
  open();  // the editor reopened
  frame();
  // The new backend starts with an empty list, so an equal count means that the full set was
  // uploaded again.
  EXPECT_EQ(textures->uploads().size(), first) << "a new context gets the pictures again";
}

// Screen rectangle covered by the draw commands of texture `t` in the last frame.
ImRect drawn_rect(ImTextureID t) {
  // Starts inside out, so the first vertex sets both corners. If no command uses the texture it
  // stays that way, and the checks on it fail.
  ImRect r(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
  const ImDrawData* dd = ImGui::GetDrawData();
  for (int i = 0; i < dd->CmdListsCount; ++i) {
    const ImDrawList* dl = dd->CmdLists[i];
    for (const ImDrawCmd& cmd : dl->CmdBuffer) {
      if (cmd.TextureId != t) continue;
      // Indices count from the command's own VtxOffset, so both offsets are needed to reach the
      // right vertex.
      for (unsigned k = 0; k < cmd.ElemCount; ++k)
        r.Add(dl->VtxBuffer[dl->IdxBuffer[cmd.IdxOffset + k] + cmd.VtxOffset].pos);
    }
  }
  return r;
}

TEST_F(EditorFrame, PanelSpansTheWholeCentralArea) {
  frame();
  ASSERT_TRUE(state.skins);
  // 1315 x 220 below the top bar: s = 1315 / 348, the panel 219.26 high, centred.
  const ImRect r = drawn_rect((*state.skins)[0].bg_s->id);
  EXPECT_FLOAT_EQ(r.Min.x, 0.0f);
  EXPECT_FLOAT_EQ(r.Max.x, 1315.0f);
  // h is 219.26, which leaves 0.74 of the 220 free: the picture runs from 30.37 to 249.63.
  const float h = 1315.0f / 348.0f * 58.025f;
  EXPECT_NEAR(r.Min.y, 30.0f + (220.0f - h) / 2, 1e-3);
  EXPECT_NEAR(r.Max.y, 250.0f - (220.0f - h) / 2, 1e-3);
}

// The box opens in two steps: the release requests it, the end of that frame sets about_open, and
// the following frame draws it. The opening click thus cannot also count as a click outside the
// box.
TEST_F(EditorFrame, LogoOpensTheAboutBoxFromTheNextFrameAndClosesIt) {
  frame();
  frame();  // fonts in place
  const ImVec2 logo = logo_centre();
  send(orrim::mouse::Move{{logo.x, logo.y}, {}});
  frame();
  send(orrim::mouse::Press{orrim::MouseButton::Left, {}});
  frame();
  send(orrim::mouse::Release{orrim::MouseButton::Left, {}});
  frame();
  EXPECT_TRUE(state.about_open) << "requested in the click's frame, open at its end";
  EXPECT_FALSE(about_drawn()) << "not drawn in the frame of the click";
  frame();
  EXPECT_TRUE(about_drawn());
  // A click inside the box that is not on CLOSE keeps it; one outside closes it at once.
  ImGuiWindow* box = ImGui::FindWindowByName("droven-about");
  ASSERT_NE(box, nullptr);
  // Near the left edge at half height, a spot inside the box and away from CLOSE.
  click(box->Pos.x + 20, box->Pos.y + box->Size.y / 2);
  EXPECT_TRUE(state.about_open);
  click(5, 240);
  EXPECT_FALSE(state.about_open);
  frame();
  EXPECT_FALSE(about_drawn());

  // Open across a reopening of the editor: the new context's fonts are in place before its
  // first frame, which draws the box.
  state.about_open = true;
  open();
  frame();
  EXPECT_TRUE(about_drawn());
}

TEST_F(EditorFrame, FirstFrameIsDrawnInTheEditorsFonts) {
  frame();
  ASSERT_EQ(fonts_seen.size(), 1u);
  EXPECT_EQ(fonts_seen[0], "roundo") << "not the toolkit's default font";
  // The panel's small texts have faces of their own size: the value box at 100 %.
  const float value_points = 2.2f * 1315.0f / 348.0f;
  // Compares the nearest available face with the size wanted, 2.2 * 3.779 = 8.31, and allows 3 %
  // because faces come in steps.
  EXPECT_NEAR(adapter->context()->fonts().at("", value_points)->FontSize, value_points, 0.03f * value_points);
}

// Nearest face of the proportional family to the value box's size at panel scale s.
float value_face_pixels(common::GuiContext& ctx, float s) { return ctx.fonts().at("", 2.2f * s)->FontSize; }

// Resizes one living window, so the fonts have to be replaced within the same context and not just
// chosen when it is created.
TEST_F(EditorFrame, FontsFollowTheWindowSizeAndTheDisplayDensity) {
  frame();
  common::GuiContext& ctx = *adapter->context();
  struct Step {
    const char* name;
    double w, h, ppp;
  };
  const Step steps[] = {{"80 %", 1052, 206, 1.0}, {"host scale 2", 1052, 206, 2.0}, {"100 % again", 1315, 250, 1.0}};
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    // The event carries the logical size, the physical size, the density and its reciprocal. At
    // density 2, 1052 x 206 points are 2104 x 412 pixels.
    adapter->handle_event(window, orrim::ShellEvent{orrim::WindowEvent{orrim::window::Resized{
                                      {st.w, st.h, static_cast<std::uint32_t>(st.w * st.ppp),
                                       static_cast<std::uint32_t>(st.h * st.ppp), st.ppp, 1.0 / st.ppp}}}});
    frame();
    const float s = fit_panel(static_cast<float>(st.w), static_cast<float>(st.h) - kTopBarHeight).s;
    // The layout scale s comes from points alone, while the face is measured in pixels: at density
    // 2 the wanted size doubles from 6.65 to 13.30.
    EXPECT_NEAR(value_face_pixels(ctx, s), 2.2f * s * st.ppp, 0.03f * 2.2f * s * st.ppp);
    EXPECT_EQ(fonts_seen.back(), "roundo");
  }
}

TEST_F(EditorFrame, AboutBoxFitsWithoutScrollingAtBothEditorSizes) {
  struct Size {
    float w, h;
  };
  for (const Size z : {Size{1315, 250}, Size{1052, 206}}) {
    SCOPED_TRACE(z.w);
    // Set before the window opens, so the box is there from the first frame without a click.
    state.about_open = true;
    open(z.w, z.h);
    frame();
    // ImGui takes a window's content size from the frame before, so the measurements below need a
    // second frame.
    frame();
    ImGuiWindow* box = ImGui::FindWindowByName("droven-about");
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->Active);
    const ImRect r = box->Rect();
    std::printf("about box at %.0f x %.0f: %.1f x %.1f at (%.1f, %.1f), content %.1f high\n", z.w, z.h, r.GetWidth(),
                r.GetHeight(), r.Min.x, r.Min.y, box->ContentSize.y);
    EXPECT_GE(r.Min.x, 0.0f);
    EXPECT_GE(r.Min.y, 0.0f);
    EXPECT_LE(r.Max.x, z.w);
    EXPECT_LE(r.Max.y, z.h);
    EXPECT_FALSE(box->ScrollbarY) << "no scrollbar";
    EXPECT_EQ(box->ScrollMax.y, 0.0f) << "nothing cut off";
  }
}

// Rows of a photograph's pixels at panel height y.
int photo_row(float y) { return static_cast<int>(std::lround(y * 3945.0 / 348.0)); }

// x and y are panel units; the photograph has 3945 pixels to 348 units, about 11.3 per unit. The
// result is the plain mean of red, green and blue, from 0 to 255.
float photo_luminance(const common::RgbaImage& img, float x, float y) {
  const auto px = static_cast<std::uint32_t>(std::lround(x * 3945.0 / 348.0));
  const std::uint8_t* p = img.at(px, static_cast<std::uint32_t>(photo_row(y)));
  return (p[0] + p[1] + p[2]) / 3.0f;
}

// The LEVEL fader position of a readout, by bisection of the law the value text uses.
float level_position(float db) {
  // Works because the law rises with position. Forty halvings reach the resolution of a float, far
  // finer than a tick's width.
  float lo = 0.0f, hi = 1.0f;
  for (int k = 0; k < 40; ++k) {
    const float mid = (lo + hi) / 2;
    (db > fader_law_db(mid) ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

// Each photograph prints a tick beside a fader where its cap stands at every 3 dB of its own
// law: the bands' (gain + 12) / 24, the LEVEL fader's readout law (0 dB at 0.5514).
TEST(PanelPhotograph, ScalesFollowEachFadersLaw) {
  // Computes where the cap would stand at a gain and looks for a bright tick there in the picture.
  // A change to a law, the fader geometry or a photograph that is not matched in the others shows
  // up here.
  for (const char* side : {"l", "r"}) {
    SCOPED_TRACE(side);
    auto photo = common::decode_png(pelm::panel_picture(std::string("pelmv91-bg-") + side));
    ASSERT_TRUE(photo.ok());
    const pelm::FaderTable& table = side[0] == 'l' ? pelm::LEFT_FADERS : pelm::RIGHT_FADERS;
    for (const pelm::FaderSlot& slot : table) {
      // LEVEL and one band stand for the two laws; the remaining slots are skipped.
      if (slot.id != "level" && slot.id != "band_15") continue;
      SCOPED_TRACE(slot.id);
      // Ticks are sampled 1.75 units to the right of the slot's centre.
      const float tick_x = slot.x + slot.w / 2 + 1.35f + 0.4f;
      for (int db = 12; db >= -15; db -= 3) {
        const float v = slot.id == "level" ? level_position(static_cast<float>(db)) : (db + 12) / 24.0f;
        // A band ends at -12 dB, while LEVEL reaches below -15, so the lowest step is for LEVEL
        // alone.
        if (slot.id != "level" && db < -12) continue;
        const float y = pelm::fader_geometry(slot, v).cy;
        SCOPED_TRACE(db);
        EXPECT_GT(photo_luminance(photo.value(), tick_x, y), 120.0f) << "a tick at panel y " << y;
        // 0.7 units are about 8 pixels, enough to leave the tick; without this check a uniformly
        // bright strip would pass.
        EXPECT_LT(photo_luminance(photo.value(), tick_x, y + 0.7f), 90.0f) << "and metal beside it";
      }
    }
    // The LEVEL fader's 0 dB tick is not at mid travel, where a band's is.
    const float level_x = table[side[0] == 'l' ? 29 : 0].x + 0.8f + 1.35f + 0.4f;
    EXPECT_LT(photo_luminance(photo.value(), level_x, 29.5f), 90.0f);
  }
}

// A second right click reopens the menu at the new pointer position, so menu_pos has to follow
// while menu_open stays 1.
TEST_F(EditorFrame, RightClickOpensAndMovesTheMenu) {
  frame();
  frame();
  click(657, 40, orrim::MouseButton::Right);
  EXPECT_EQ(state.menu_open, 1u);
  ASSERT_TRUE(state.menu_pos);
  EXPECT_FLOAT_EQ(state.menu_pos->x, 657);
  click(300, 45, orrim::MouseButton::Right);
  EXPECT_EQ(state.menu_open, 1u) << "a secondary click never closes it";
  EXPECT_FLOAT_EQ(state.menu_pos->x, 300);
  // A primary click outside closes it.
  click(1300, 240);
  EXPECT_EQ(state.menu_open, 0u);
  // Opening, moving and closing the menu must not touch a parameter.
  EXPECT_EQ(setter.gestures, 0);
}

TEST_F(EditorFrame, AboutFromTheMenuClosesItAndOpensTheBoxNextFrame) {
  frame();
  frame();
  click(657, 40, orrim::MouseButton::Right);
  ASSERT_EQ(state.menu_open, 1u);
  // Measuring with the editor's default font gives the rectangles the menu was drawn with; another
  // font would shift the point to click.
  ImFont* font = ImGui::GetIO().FontDefault;
  // The window size and the position of the right click above have to be repeated here exactly,
  // because the layout follows from them.
  const MenuLayout l = menu_layout(build_context_menu(*params, false, 1315), ImVec2(0, 0), ImVec2(1315, 250),
                                   ImVec2(657, 40), [&](std::string_view t, float size) {
                                     return font->CalcTextSizeA(size, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x;
                                   });
  // Section 6 is the last one, and its first item opens the about box.
  const ItemRect about = l.items[6][0];
  click((about.min.x + about.max.x) / 2, (about.min.y + about.max.y) / 2);
  EXPECT_EQ(state.menu_open, 0u);
  EXPECT_TRUE(state.about_open) << "the click does not count as one outside the box";
  EXPECT_FALSE(about_drawn());
  frame();
  EXPECT_TRUE(about_drawn());
  EXPECT_TRUE(state.about_open);
}

// Screen y of every 'N' the default font drew in the last frame, left to right.
std::vector<ImVec2> glyph_tops(ImWchar c) {
  const ImFontGlyph* g = ImGui::GetIO().FontDefault->FindGlyph(c);
  std::vector<ImVec2> out;
  const ImDrawData* dd = ImGui::GetDrawData();
  for (int i = 0; i < dd->CmdListsCount; ++i) {
    for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer) {
      // A glyph is drawn as four vertices, and one of them carries its top-left texture corner.
      // Matching that corner yields one position per drawn letter and skips other faces, whose
      // glyphs lie elsewhere in the atlas.
      if (v.uv.x == g->U0 && v.uv.y == g->V0) out.push_back(v.pos);
    }
  }
  // Draw lists follow drawing order, not screen order, hence the sort by x.
  std::sort(out.begin(), out.end(), [](ImVec2 a, ImVec2 b) { return a.x < b.x; });
  return out;
}

// Runs over the whole ImGui colour table, so an entry left at the toolkit's bluish default fails
// under its own name.
TEST_F(EditorFrame, WidgetStyleIsANeutralGreyOfTheMenusColours) {
  frame();
  const ImGuiStyle& style = ImGui::GetStyle();
  for (int k = 0; k < ImGuiCol_COUNT; ++k) {
    SCOPED_TRACE(ImGui::GetStyleColorName(k));
    const ImVec4 c = style.Colors[k];
    EXPECT_NEAR(c.x, c.y, 0.02f);
    EXPECT_NEAR(c.y, c.z, 0.02f);
  }
  EXPECT_EQ(ImGui::GetColorU32(style.Colors[ImGuiCol_Text]), menu_colour::kItem);
  EXPECT_EQ(ImGui::GetColorU32(style.Colors[ImGuiCol_PopupBg]), menu_colour::kBackground);
}

TEST_F(EditorFrame, SaveAsLabelsSitOnTheLineOfTheirFields) {
  state.browser.begin_save_as();
  // This name has one capital N, so together with the label exactly two are expected; another N in
  // the top bar would break the count.
  state.browser.save_name = "Nx";
  frame();
  frame();
  // The label "Name", then the field's own text.
  const std::vector<ImVec2> n = glyph_tops('N');
  ASSERT_EQ(n.size(), 2u);
  EXPECT_FLOAT_EQ(n[0].y, n[1].y);
}

// Capture is reported in each frame while a field has focus, then once as false when focus goes,
// then not at all. The sizes of the recorded list tell these phases apart.
TEST_F(EditorFrame, KeyboardCaptureWhileASaveAsFieldHasFocus) {
  state.browser.begin_save_as();
  frame();
  frame();
  EXPECT_TRUE(shell.capture.empty()) << "no field has focus";
  // The name field starts after the label "Name" and the item spacing.
  const float name_x = 8 + ImGui::CalcTextSize("Name").x + 8 + 100;
  click(name_x, 15);
  frame();
  ASSERT_FALSE(shell.capture.empty());
  EXPECT_TRUE(shell.capture.back());
  const std::size_t while_focused = shell.capture.size();
  frame();
  EXPECT_EQ(shell.capture.size(), while_focused + 1) << "told again on every frame";
  click(700, 150);  // the panel takes the focus away
  frame();
  frame();
  EXPECT_FALSE(shell.capture.back()) << "once more with false";
  // Counted after the false report has arrived, so one more frame must add nothing.
  const std::size_t after = shell.capture.size();
  frame();
  EXPECT_EQ(shell.capture.size(), after) << "and then not again";
}

}  // namespace
