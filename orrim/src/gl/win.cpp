/*
 * Creates and owns an OpenGL context for an existing window through WGL. The extension functions
 * needed for it can be looked up only while some context is current, so create first sets up a
 * temporary class, window and legacy context, fetches the pointers and tears all that down. It
 * then sets the real window's pixel format, creates the context and hands back a WglContext that
 * is not current. That object holds the device context, the GL context and a library reference
 * until release.
 */
#include "orrim/src/gl/win.h"

#include <string>

#include "orrim/src/event/convert.h"
#include "orrim/src/gl/system_guid.h"
#include "orrim/src/keys/utf16.h"

namespace orrim {

namespace {

using CreateContextAttribsArb = HGLRC(WINAPI*)(HDC, HGLRC, const int*);
using ChoosePixelFormatArb = BOOL(WINAPI*)(HDC, const int*, const FLOAT*, UINT, int*, UINT*);
using SwapIntervalExt = BOOL(WINAPI*)(int);

// Looks the module up by an address inside it, so code in a DLL gets its own handle and not the
// host program's. The reference count is left unchanged, so there is nothing to free.
HINSTANCE own_module() {
  HMODULE m = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&own_module), &m);
  return m;
}

// "raw-gl-context-window-" and a random version-4 UUID.
std::wstring temporary_class_name() {
  // The random part keeps the name from clashing with a class registered by another create call.
  const std::u16string name = utf8_to_utf16("raw-gl-context-window-" + uuid_text(make_uuid_v4(system_guid())));
  return std::wstring(name.begin(), name.end());
}

// Needs a current context; gives null when the driver lacks the function.
template <class F>
F wgl_proc(const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(wglGetProcAddress(name)));
}

}  // namespace

std::variant<WglContext, GlContextError> WglContext::create(HWND window, const GlContextConfig& config) {
  if (window == nullptr || !IsWindow(window)) return GlContextError::InvalidWindowHandle;
  const HINSTANCE instance = own_module();

  const std::wstring class_name = temporary_class_name();
  WNDCLASSW wc{};
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = instance;
  wc.lpszClassName = class_name.c_str();
  if (RegisterClassW(&wc) == 0) return GlContextError::CreationFailed;

  HWND tmp = CreateWindowExW(0, class_name.c_str(), L"", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                             nullptr, nullptr, instance, nullptr);
  if (tmp == nullptr) {
    UnregisterClassW(class_name.c_str(), instance);
    return GlContextError::CreationFailed;
  }
  HDC tmp_dc = GetDC(tmp);
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof(PIXELFORMATDESCRIPTOR);
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cAlphaBits = 8;
  pfd.cDepthBits = 24;
  pfd.cStencilBits = 8;
  pfd.iLayerType = PFD_MAIN_PLANE;
  // A window's pixel format can be set only once, which is why this trial format goes to a
  // temporary window and not to the caller's.
  SetPixelFormat(tmp_dc, ChoosePixelFormat(tmp_dc, &pfd), &pfd);

  HGLRC legacy = wglCreateContext(tmp_dc);
  if (legacy == nullptr) {
    ReleaseDC(tmp, tmp_dc);
    DestroyWindow(tmp);
    UnregisterClassW(class_name.c_str(), instance);
    return GlContextError::CreationFailed;
  }
  wglMakeCurrent(tmp_dc, legacy);
  const auto create_attribs = wgl_proc<CreateContextAttribsArb>("wglCreateContextAttribsARB");
  const auto choose_format = wgl_proc<ChoosePixelFormatArb>("wglChoosePixelFormatARB");
  const auto swap_interval = wgl_proc<SwapIntervalExt>("wglSwapIntervalEXT");

  // The order matters: the context is unbound before it is deleted, and the class can be
  // unregistered only once its window is gone.
  wglMakeCurrent(tmp_dc, nullptr);
  wglDeleteContext(legacy);
  ReleaseDC(tmp, tmp_dc);
  DestroyWindow(tmp);
  UnregisterClassW(class_name.c_str(), instance);

  // Tested after the teardown, so this return has nothing left to undo.
  if (create_attribs == nullptr || choose_format == nullptr || swap_interval == nullptr) {
    return GlContextError::CreationFailed;
  }

  // Kept for the life of the context on success; release gives it back.
  HDC hdc = GetDC(window);
  const auto format_attribs = pixel_format_attribs(config);
  int format = 0;
  UINT found = 0;
  choose_format(hdc, format_attribs.data(), nullptr, 1, &format, &found);
  PIXELFORMATDESCRIPTOR chosen{};
  DescribePixelFormat(hdc, format, sizeof(PIXELFORMATDESCRIPTOR), &chosen);
  SetPixelFormat(hdc, format, &chosen);

  const auto ctx_attribs = context_attribs(config);
  HGLRC hglrc = create_attribs(hdc, nullptr, ctx_attribs.data());
  if (hglrc == nullptr) {
    ReleaseDC(window, hdc);
    return GlContextError::CreationFailed;
  }
  // Used by get_proc_address: wglGetProcAddress does not supply the OpenGL 1.1 functions, which
  // this library exports itself.
  HMODULE gl_library = LoadLibraryA("opengl32.dll");

  // The swap interval applies to the current context, so it is bound just for this call.
  wglMakeCurrent(hdc, hglrc);
  swap_interval(config.vsync ? 1 : 0);
  wglMakeCurrent(hdc, nullptr);
  return WglContext(window, hdc, hglrc, gl_library);
}

// Clearing the source makes its destructor do nothing. create relies on this, since its return
// moves a temporary into the variant.
WglContext::WglContext(WglContext&& o) noexcept
    : hwnd_(o.hwnd_), hdc_(o.hdc_), hglrc_(o.hglrc_), gl_library_(o.gl_library_) {
  o.hwnd_ = nullptr;
  o.hdc_ = nullptr;
  o.hglrc_ = nullptr;
  o.gl_library_ = nullptr;
}

WglContext::~WglContext() { release(); }

void WglContext::make_current() { wglMakeCurrent(hdc_, hglrc_); }

void WglContext::make_not_current() { wglMakeCurrent(hdc_, nullptr); }

void WglContext::swap_buffers() { SwapBuffers(hdc_); }

void* WglContext::get_proc_address(std::string_view name) {
  // A string_view need not end in a zero byte, which both lookups require.
  const std::string z(name);
  if (PROC p = wglGetProcAddress(z.c_str()); p != nullptr) return reinterpret_cast<void*>(p);
  if (gl_library_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(gl_library_, z.c_str()));
}

void WglContext::release() {
  // A null hglrc_ marks an object moved from or already released, so a second call is harmless.
  if (hglrc_ == nullptr) return;
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(hglrc_);
  ReleaseDC(hwnd_, hdc_);
  if (gl_library_ != nullptr) FreeLibrary(gl_library_);
  hglrc_ = nullptr;
  hdc_ = nullptr;
  gl_library_ = nullptr;
}

}  // namespace orrim
