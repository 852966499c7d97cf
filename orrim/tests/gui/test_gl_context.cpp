/*
 * Checks that an editor window's OpenGL context comes out as asked, is not left current and leaves
 * no helper class registered. The tests use real windows under a parent made in SetUp and
 * destroyed in TearDown. Some go through spawn and reach the context through the window's state,
 * others call WglContext::create directly on plain STATIC windows. A CBT hook on the test's thread
 * puts the class names of new windows into one shared list, from which the temporary ones are
 * picked by prefix. The last tests pass unusable parents and compare the reported errors.
 */
#include <windows.h>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "orrim/src/gl/win.h"
#include "orrim/src/win/window_state.h"
#include "orrim/tests/gui/gui_support.h"

namespace orrim::testing {
namespace {

// The Windows GL/gl.h stops at OpenGL 1.1, so these later enums are defined here.
constexpr GLenum kMajorVersion = 0x821B;  // GL_MAJOR_VERSION
constexpr GLenum kMinorVersion = 0x821C;  // GL_MINOR_VERSION
constexpr GLenum kProfileMask = 0x9126;   // GL_CONTEXT_PROFILE_MASK
constexpr GLint kCoreProfileBit = 1;

class GlContextTest : public ::testing::Test {
 protected:
  void SetUp() override { parent_ = make_parent(); }
  void TearDown() override { DestroyWindow(parent_); }
  HWND parent_ = nullptr;
};

TEST_F(GlContextTest, EditorContextHasTheAskedFormatAndVersionAndIsNotLeftCurrent) {
  auto s = spawn(parent_, 400, 300, 1.0);
  ASSERT_TRUE(s->handle.ok()) << s->handle.error();
  // A host may draw with a context of its own on this thread, so spawning must not leave the
  // editor's one current.
  EXPECT_EQ(wglGetCurrentContext(), nullptr);

  HWND hwnd = s->hwnd();
  HDC dc = GetDC(hwnd);
  PIXELFORMATDESCRIPTOR pfd{};
  ASSERT_NE(DescribePixelFormat(dc, GetPixelFormat(dc), sizeof(pfd), &pfd), 0);
  EXPECT_EQ(pfd.cRedBits, 8);
  EXPECT_EQ(pfd.cGreenBits, 8);
  EXPECT_EQ(pfd.cBlueBits, 8);
  EXPECT_EQ(pfd.cAlphaBits, 8);
  EXPECT_EQ(pfd.cDepthBits, 24);
  EXPECT_EQ(pfd.cStencilBits, 8);
  EXPECT_NE(pfd.dwFlags & PFD_DOUBLEBUFFER, 0u);
  EXPECT_NE(pfd.dwFlags & PFD_SUPPORT_OPENGL, 0u);
  ReleaseDC(hwnd, dc);

  auto state = state_of(hwnd);
  ASSERT_TRUE(state);
  GlContext& gl = state->gl_context();
  // The gl calls below act on the thread's current context, so this has to come before them.
  gl.make_current();
  ASSERT_NE(wglGetCurrentContext(), nullptr);
  GLint major = 0, minor = 0, profile = 0;
  glGetIntegerv(kMajorVersion, &major);
  glGetIntegerv(kMinorVersion, &minor);
  glGetIntegerv(kProfileMask, &profile);
  // Folds the version into one number: 3.1 gives 31 and fails, 3.2 gives 32 and passes, 4.6 gives
  // 46.
  EXPECT_GE(major * 10 + minor, 32);
  EXPECT_NE(profile & kCoreProfileBit, 0);
  std::printf("GL_VERSION %s, profile mask %d\n", reinterpret_cast<const char*>(glGetString(GL_VERSION)), profile);

  // The context draws: a cleared framebuffer reads back the clear colour.
  glViewport(0, 0, 4, 4);
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  unsigned char px[4] = {};
  // Read before swap_buffers, as a swap may leave the back buffer's content undefined.
  glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 0);
  EXPECT_EQ(px[2], 0);

  struct Lookup {
    const char* name;
    bool found;
  };
  const Lookup lookups[] = {
      {"glGenBuffers", true},  // a driver entry point: wglGetProcAddress answers
      {"glClear", true},       // GL 1.1: only opengl32.dll has it
      {"glNoSuchFunctionAtAll", false},
  };
  for (const Lookup& l : lookups) {
    SCOPED_TRACE(l.name);
    EXPECT_EQ(gl.get_proc_address(l.name) != nullptr, l.found);
  }
  EXPECT_EQ(gl.get_proc_address("glClear"), reinterpret_cast<void*>(&glClear));
  gl.swap_buffers();
  gl.make_not_current();
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  s->handle->release();
}

// Class names of the windows created on this thread while a CBT hook is installed.
std::vector<std::wstring>& created_classes() {
  // A hook procedure gets no user pointer, so record_creation and the test meet in this static
  // list. It outlives a test, which is why the test clears it first.
  static std::vector<std::wstring> names;
  return names;
}

LRESULT CALLBACK record_creation(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_CREATEWND) {
    const auto* cw = reinterpret_cast<const CBT_CREATEWNDW*>(lparam);
    const LPCWSTR cls = cw->lpcs->lpszClass;
    // lpszClass may hold a class atom, a value up to 0xFFFF, instead of a string pointer; reading
    // that as text would crash.
    if (reinterpret_cast<ULONG_PTR>(cls) > 0xFFFF) created_classes().emplace_back(cls);
  }
  // A nonzero result for HCBT_CREATEWND would stop the window from being created, so the next
  // hook's answer is passed on unchanged.
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

TEST_F(GlContextTest, EachCreationUsesItsOwnTemporaryClassAndLeavesNoneBehind) {
  created_classes().clear();
  HHOOK hook = SetWindowsHookExW(WH_CBT, record_creation, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  HWND a = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 64, 64, parent_, nullptr, nullptr, nullptr);
  HWND b = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 64, 0, 64, 64, parent_, nullptr, nullptr, nullptr);
  auto ca = WglContext::create(a, GlContextConfig{});
  auto cb = WglContext::create(b, GlContextConfig{});
  // Unhooked before the results are asserted: a failed ASSERT returns at once and would leave the
  // hook installed for later tests.
  UnhookWindowsHookEx(hook);
  ASSERT_TRUE(std::holds_alternative<WglContext>(ca));
  ASSERT_TRUE(std::holds_alternative<WglContext>(cb));
  EXPECT_EQ(wglGetCurrentContext(), nullptr);

  std::vector<std::wstring> temporary;
  // The list also holds the two STATIC windows made above; rfind with position 0 matches only
  // names that start with the prefix.
  for (const std::wstring& n : created_classes()) {
    if (n.rfind(L"raw-gl-context-window-", 0) == 0) temporary.push_back(n);
  }
  ASSERT_EQ(temporary.size(), 2u);
  EXPECT_NE(temporary[0], temporary[1]);
  for (const std::wstring& n : temporary) {
    SCOPED_TRACE(std::string(n.begin(), n.end()));
    // "raw-gl-context-window-" and a hyphenated version-4 UUID.
    ASSERT_EQ(n.size(), 22u + 36u);
    // UUID groups are 8-4-4-4-12 digits, so the version digit opens the third group at 8 + 1 + 4 +
    // 1 = 14, after the 22 characters of the prefix.
    EXPECT_EQ(n[22 + 14], L'4');
    WNDCLASSW wc{};
    EXPECT_FALSE(GetClassInfoW(GetModuleHandleW(nullptr), n.c_str(), &wc));
  }
  // The contexts are released while the windows they were made for still exist.
  std::get<WglContext>(ca).release();
  std::get<WglContext>(cb).release();
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST_F(GlContextTest, NullOrForeignHandleIsInvalid) {
  struct Case {
    const char* name;
    HWND hwnd;
  };
  // The second handle is not null, so a mere null check in create would let it through.
  const Case cases[] = {{"null", nullptr},
                        {"not a window", reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x7fff1234))}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = WglContext::create(c.hwnd, GlContextConfig{});
    ASSERT_TRUE(std::holds_alternative<GlContextError>(r));
    EXPECT_EQ(std::get<GlContextError>(r), GlContextError::InvalidWindowHandle);
  }
}

TEST_F(GlContextTest, SpawnFailsCleanlyWithoutAUsableParent) {
  auto s = spawn(nullptr, 400, 300, 1.0);
  ASSERT_FALSE(s->handle.ok());
  EXPECT_EQ(s->handle.error(), "Could not create OpenGL context: InvalidWindowHandle");
  EXPECT_FALSE(s->open->load());

  // parent_ is a live window here, so only the X11 tag can be the reason for the refusal.
  auto foreign = spawn_editor_window(
      ParentWindow{ParentWindow::Api::X11, parent_}, 400, 300, std::nullopt, "t",
      [](ShellWindow&, const WindowGeometry&) { return std::unique_ptr<ShellHandler>(); }, nullptr);
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error(), "unsupported parent handle X11");
}

}  // namespace
}  // namespace orrim::testing
