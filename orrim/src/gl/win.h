// WGL OpenGL context for one window, made with WGL_ARB_pixel_format, WGL_ARB_create_context and
// WGL_EXT_swap_control. A temporary window with a legacy context supplies the extension entry
// points; the real context is then made for the window's own device context. After creation no
// context is current on the thread.
#pragma once

#include <windows.h>

#include <string_view>
#include <variant>

#include "orrim/src/event/shell_handler.h"
#include "orrim/src/glconfig/gl_config.h"

namespace orrim {

class WglContext final : public GlContext {
 public:
  // `window` must be a live window (a null handle or a handle that is no window fails with
  // InvalidWindowHandle before anything is registered).
  static std::variant<WglContext, GlContextError> create(HWND window, const GlContextConfig& config);

  WglContext(WglContext&& o) noexcept;
  WglContext& operator=(WglContext&&) = delete;
  WglContext(const WglContext&) = delete;
  ~WglContext() override;

  void make_current() override;
  void make_not_current() override;
  void swap_buffers() override;
  void* get_proc_address(std::string_view name) override;

  // Clears the current context, deletes the context, releases the device context and frees the
  // GL library, in this order. Runs once; later calls do nothing.
  void release();

  HWND hwnd() const { return hwnd_; }
  HDC hdc() const { return hdc_; }
  HGLRC hglrc() const { return hglrc_; }

 private:
  WglContext(HWND hwnd, HDC hdc, HGLRC hglrc, HMODULE gl_library)
      : hwnd_(hwnd), hdc_(hdc), hglrc_(hglrc), gl_library_(gl_library) {}

  HWND hwnd_ = nullptr;
  HDC hdc_ = nullptr;
  HGLRC hglrc_ = nullptr;
  HMODULE gl_library_ = nullptr;
};

}  // namespace orrim
