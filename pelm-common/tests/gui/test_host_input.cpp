// Shell events into the toolkit's input: key and text mapping, and the frame-by-frame queue.
#include "pelm-common/src/gui/host_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace common {
namespace {

// Exact comparison is fine here: the positions compared are small whole numbers, which float holds
// without rounding.
bool same(ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; }

using orrim::Code;
using orrim::KeyEvent;
using orrim::KeyLocation;
using orrim::KeyState;
using orrim::Modifier;
using orrim::Modifiers;
using orrim::NamedKey;

// The defaults describe a plain press with no modifiers and no known physical key, so a test case
// spells out only what matters to it.
KeyEvent key(orrim::Key k, KeyState st = KeyState::Down, Modifiers m = {}, Code code = Code::Unidentified,
             KeyLocation loc = KeyLocation::Standard) {
  KeyEvent e;
  e.state = st;
  e.key = std::move(k);
  e.modifiers = m;
  e.code = code;
  e.location = loc;
  return e;
}

TEST(HostInput, KeysMapToTheToolkitsKeys) {
  struct Case {
    const char* name;
    KeyEvent event;
    std::optional<ImGuiKey> expected;
  };
  // The character decides first and the physical key is the fallback: "z" on KeyY gives Z, while a
  // Cyrillic letter on KeyA gives A. "b" gives nothing although its code is known, because the
  // toolkit names only the few letters it uses for shortcuts. The two Enter cases differ in code
  // and location, not in the named key.
  const Case cases[] = {
      {"Backspace", key(NamedKey::Backspace), ImGuiKey_Backspace},
      {"Enter", key(NamedKey::Enter), ImGuiKey_Enter},
      {"numpad Enter", key(NamedKey::Enter, KeyState::Down, {}, Code::NumpadEnter, KeyLocation::Numpad),
       ImGuiKey_KeyPadEnter},
      {"ArrowLeft", key(NamedKey::ArrowLeft), ImGuiKey_LeftArrow},
      {"Delete", key(NamedKey::Delete), ImGuiKey_Delete},
      {"Escape", key(NamedKey::Escape), ImGuiKey_Escape},
      {"Tab", key(NamedKey::Tab), ImGuiKey_Tab},
      {"space", key(std::string(" ")), ImGuiKey_Space},
      {"a with Control", key(std::string("a"), KeyState::Down, Modifiers{} | Modifier::Control, Code::KeyA),
       ImGuiKey_A},
      {"upper-case V", key(std::string("V")), ImGuiKey_V},
      {"Z on a German layout's Y key", key(std::string("z"), KeyState::Down, {}, Code::KeyY), ImGuiKey_Z},
      {"Cyrillic on the A key", key(std::string("\u0444"), KeyState::Down, {}, Code::KeyA), ImGuiKey_A},
      {"a letter the toolkit has no key for", key(std::string("b"), KeyState::Down, {}, Code::KeyB), std::nullopt},
      {"Shift", key(NamedKey::Shift), std::nullopt},
      {"F5", key(NamedKey::F5), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toolkit_key(c.event), c.expected);
  }
}

TEST(HostInput, OnlyPressesOfCharacterKeysTypeText) {
  struct Case {
    const char* name;
    KeyEvent event;
    std::string expected;
  };
  // key() has no parameter for composition, so the flag is set on a finished event. The character
  // alone would otherwise count as typed text.
  KeyEvent composing = key(std::string("\u00e1"));
  composing.composing = true;
  // Control and Alt turn a character into a shortcut and suppress its text, whereas AltGraph and
  // Shift take part in producing the character and keep it.
  const Case cases[] = {
      {"letter", key(std::string("\u0161")), "\u0161"},
      {"release", key(std::string("a"), KeyState::Up), ""},
      {"named key", key(NamedKey::Enter), ""},
      {"Control shortcut", key(std::string("c"), KeyState::Down, Modifiers{} | Modifier::Control), ""},
      {"Alt shortcut", key(std::string("f"), KeyState::Down, Modifiers{} | Modifier::Alt), ""},
      {"AltGr character", key(std::string("@"), KeyState::Down, Modifiers{} | Modifier::AltGraph), "@"},
      {"Shift letter", key(std::string("A"), KeyState::Down, Modifiers{} | Modifier::Shift), "A"},
      {"composition", composing, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(typed_text(c.event), c.expected);
  }
}

TEST(HostInput, CursorsFollowTheShellsTable) {
  struct Case {
    ImGuiMouseCursor cursor;
    orrim::CursorKind kind;
  };
  using K = orrim::CursorKind;
  // The toolkit names the resize cursors by compass direction and the shell by axis, so NS pairs
  // with vertical and EW with horizontal.
  const Case cases[] = {
      {ImGuiMouseCursor_Arrow, K::Arrow},
      {ImGuiMouseCursor_TextInput, K::Text},
      {ImGuiMouseCursor_Hand, K::Hand},
      {ImGuiMouseCursor_ResizeAll, K::Move},
      {ImGuiMouseCursor_ResizeNS, K::ResizeVertical},
      {ImGuiMouseCursor_ResizeEW, K::ResizeHorizontal},
      {ImGuiMouseCursor_ResizeNESW, K::ResizeNeSw},
      {ImGuiMouseCursor_ResizeNWSE, K::ResizeNwSe},
      {ImGuiMouseCursor_NotAllowed, K::Forbidden},
      {ImGuiMouseCursor_None, K::Hidden},
  };
  for (const Case& c : cases) {
    // The cursor has no name string here, so a failure shows the enum's number.
    SCOPED_TRACE(c.cursor);
    EXPECT_EQ(shell_cursor(c.cursor), c.kind);
  }
}

// The toolkit's IO without a frame: apply() only writes fields.
class Queue : public ::testing::Test {
 protected:
  // CreateContext() makes the new context current when there is none, which is why GetIO() can be
  // used right after it.
  Queue() : ctx(ImGui::CreateContext()) { HostInput::configure(ImGui::GetIO()); }
  // Destroying the current context leaves none current, so the next test's fixture can install its
  // own.
  ~Queue() override { ImGui::DestroyContext(ctx); }

  void push_mouse(orrim::MouseEvent m) { in.push(orrim::ShellEvent{std::move(m)}); }
  void push_key(KeyEvent k) { in.push(orrim::ShellEvent{std::move(k)}); }
  ImGuiIO& io() { return ImGui::GetIO(); }
  // One frame's worth: apply, then clear what the toolkit clears at the end of a frame.
  void frame() {
    // Wheel and text are cleared before apply(), so a test can still read what this frame
    // delivered after frame() returns. Key and button states are not cleared and carry over from
    // frame to frame.
    io().MouseWheel = io().MouseWheelH = 0;
    io().InputQueueCharacters.resize(0);
    in.apply(io());
  }
  std::string typed() const {
    std::string t;
    // The cast keeps one byte per character, so this helper suits ASCII text only.
    for (ImWchar c : ImGui::GetIO().InputQueueCharacters) t += static_cast<char>(c);
    return t;
  }

  ImGuiContext* ctx;
  HostInput in;
};

TEST_F(Queue, PressAndReleaseInOneFrameAreSeenOverTwoFrames) {
  using namespace orrim::mouse;
  push_mouse(Move{{10.5, 20.25}, {}});
  push_mouse(Press{orrim::MouseButton::Left, {}});
  push_mouse(Release{orrim::MouseButton::Left, {}});
  // A different button from the one whose release must wait. It could be applied at once on its
  // own, but it has to stay behind the release in the queue.
  push_mouse(Press{orrim::MouseButton::Right, {}});
  frame();
  EXPECT_EQ(io().MousePos.x, 10.5f);
  EXPECT_EQ(io().MousePos.y, 20.25f);
  EXPECT_TRUE(io().MouseDown[0]);
  EXPECT_FALSE(io().MouseDown[1]) << "events after the waiting one keep their order";
  EXPECT_TRUE(in.pending());
  // The second frame takes both waiting events, the left release and the right press, which
  // empties the queue.
  frame();
  EXPECT_FALSE(io().MouseDown[0]);
  EXPECT_TRUE(io().MouseDown[1]);
  EXPECT_FALSE(in.pending());
}

TEST_F(Queue, MovesAfterAPressWaitSoTheClickHasItsPosition) {
  using namespace orrim::mouse;
  push_mouse(Move{{1, 1}, {}});
  // Two moves with nothing between them collapse into one frame, and the later position wins.
  push_mouse(Move{{5, 6}, {}});
  push_mouse(Press{orrim::MouseButton::Left, {}});
  push_mouse(Move{{30, 40}, {}});
  frame();
  EXPECT_TRUE(same(io().MousePos, ImVec2(5, 6)));
  EXPECT_TRUE(io().MouseDown[0]);
  // Only now does the pointer reach (30, 40). Applied in the first frame, that move would have
  // placed the click there instead of at (5, 6).
  frame();
  EXPECT_TRUE(same(io().MousePos, ImVec2(30, 40)));
}

TEST_F(Queue, WheelLinesAddUpWithinAFrameAndLeaveClearsThePointer) {
  using namespace orrim::mouse;
  push_mouse(Move{{1, 1}, {}});
  // The pointer gets its position in a frame of its own, so the check for x = 1 below shows that
  // the leave was held back.
  frame();
  push_mouse(Wheel{{0.0f, 1.0f}, {}});
  // The vertical parts add up to 1 + 0.25 = 1.25, and the horizontal part comes from this turn
  // alone. Shift is taken from this event's modifiers, with no key event for it.
  push_mouse(Wheel{{0.5f, 0.25f}, Modifiers{} | Modifier::Shift});
  push_mouse(Leave{});
  frame();
  EXPECT_EQ(io().MouseWheel, 1.25f);
  EXPECT_EQ(io().MouseWheelH, 0.5f);
  EXPECT_TRUE(io().KeyShift);
  EXPECT_EQ(io().MousePos.x, 1.0f) << "a pointer change after a wheel turn waits";
  frame();
  // Leaving is seen as a position the toolkit regards as no mouse at all, not as a point outside
  // the window.
  EXPECT_FALSE(ImGui::IsMousePosValid(&io().MousePos));
}

TEST_F(Queue, TypingAndEditingKeysKeepTheirOrder) {
  push_key(key(std::string("x"), KeyState::Down, {}, Code::KeyX));
  push_key(key(std::string("x"), KeyState::Up, {}, Code::KeyX));
  // The physical key is Z but the character is "y", so both the text and the key state must follow
  // the character.
  push_key(key(std::string("y"), KeyState::Down, {}, Code::KeyZ));
  push_key(key(NamedKey::Backspace));
  push_key(key(NamedKey::Backspace, KeyState::Up));
  frame();
  EXPECT_EQ(typed(), "x");
  EXPECT_TRUE(io().KeysDown[ImGuiKey_X]);
  // Five frames are needed in all: x down, x up, y down, Backspace down, Backspace up. Delivering
  // "y" together with the release of x would mix text with an earlier key change.
  frame();
  EXPECT_FALSE(io().KeysDown[ImGuiKey_X]);
  EXPECT_EQ(typed(), "") << "text after another key change waits a frame";
  frame();
  EXPECT_EQ(typed(), "y");
  EXPECT_TRUE(io().KeysDown[ImGuiKey_Y]);
  frame();
  EXPECT_TRUE(io().KeysDown[ImGuiKey_Backspace]);
  frame();
  EXPECT_FALSE(io().KeysDown[ImGuiKey_Backspace]);
  EXPECT_FALSE(in.pending());
}

TEST_F(Queue, ModifiersComeFromEachEventAndTheirOwnKeys) {
  using namespace orrim::mouse;
  const Modifiers ctrl = Modifiers{} | Modifier::Control;
  push_key(key(NamedKey::Control, KeyState::Down, ctrl));
  push_mouse(Press{orrim::MouseButton::Left, ctrl});
  // This event carries no modifiers, unlike the press before it, so applying it in the first frame
  // would turn the Control-click into a plain click.
  push_key(key(NamedKey::Control, KeyState::Up));  // its own event: the state it leads to
  push_mouse(Release{orrim::MouseButton::Left, {}});
  frame();
  EXPECT_TRUE(io().KeyCtrl);
  EXPECT_TRUE(io().MouseDown[0]) << "the Control-click is seen with Control held";
  // The Control release and the button release share this frame, since neither has to wait for the
  // other.
  frame();
  EXPECT_FALSE(io().KeyCtrl) << "Control's release waited for the next frame";
  EXPECT_FALSE(io().MouseDown[0]);
  EXPECT_FALSE(io().KeySuper);
  EXPECT_FALSE(in.pending());
}

TEST_F(Queue, ResizeSetsTheDisplayToThePixelsOverTheScale) {
  struct Case {
    const char* name;
    orrim::WindowGeometry g;
    ImVec2 size;
  };
  // The geometry holds the size in points, the size in pixels, the scale and its inverse. The
  // pixels count: 1644 / 1.25 = 1315.2 and 313 / 1.25 = 250.4, not the stated 1315 by 250.
  const Case cases[] = {
      {"whole pixels", {1315.0, 250.0, 1973, 375, 1.5, 1.0 / 1.5}, ImVec2(1973.0f / 1.5f, 250.0f)},
      {"rounded pixels", {1315.0, 250.0, 1644, 313, 1.25, 0.8}, ImVec2(1315.2f, 250.4f)},
      {"one to one", {1052.0, 206.0, 1052, 206, 1.0, 1.0}, ImVec2(1052.0f, 206.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    in.push(orrim::ShellEvent{orrim::WindowEvent{orrim::window::Resized{c.g}}});
    // Pushed behind the resize to show that an event without input meaning does not stay in the
    // queue and keep pending() true.
    in.push(orrim::ShellEvent{orrim::WindowEvent{orrim::window::Closing{}}});
    frame();
    EXPECT_FLOAT_EQ(io().DisplaySize.x, c.size.x);
    EXPECT_FLOAT_EQ(io().DisplaySize.y, c.size.y);
    // With the size derived from pixels, display size times this scale gives back the framebuffer
    // size, for example 1973 pixels.
    EXPECT_EQ(io().DisplayFramebufferScale.x, static_cast<float>(c.g.scale));
    EXPECT_FALSE(in.pending()) << "Closing is no input";
  }
}

}  // namespace
}  // namespace common
