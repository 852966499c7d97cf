/*
 * Draws GUI frames with the toolkit's OpenGL 3 backend and serves as the texture backend of the
 * same context. begin_frame() takes the GL context, starts the backend if needed, releases dropped
 * textures and refreshes the font texture; end_frame() renders, optionally reads the pixels back,
 * presents and gives the context up. The in_frame_ flag links the two halves: upload() and
 * release() consult it through Current to decide whether they must take the context themselves.
 */
#include "pelm-common/src/gui/win32/gl_renderer.h"

#include <windows.h>

#include <GL/gl.h>

#include <cstring>
#include <vector>

#include "backends/imgui_impl_opengl3.h"
#include "base/src/fatal.h"

namespace common {

// Scope guard for GL calls that may come inside or outside a frame. Inside one it leaves the
// context alone, since giving it up would break the rest of the frame's drawing.
class GlRenderer::Current {
 public:
  explicit Current(GlRenderer& r) : r_(r), own_(!r.in_frame_) {
    if (own_) r_.gl_.make_current();
  }
  ~Current() {
    if (own_) r_.gl_.make_not_current();
  }
  Current(const Current&) = delete;
  Current& operator=(const Current&) = delete;

 private:
  GlRenderer& r_;
  bool own_;
};

namespace {

// Texture names are small positive integers; the toolkit carries them as pointers.
ImTextureID to_id(GLuint name) { return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(name)); }
// Inverse of to_id(). GL name 0 corresponds to the null id, which Texture treats as having nothing
// to release.
GLuint to_name(ImTextureID id) { return static_cast<GLuint>(reinterpret_cast<uintptr_t>(id)); }

}  // namespace

void GlRenderer::begin_frame(GuiContext& ctx) {
  gl_.make_current();
  in_frame_ = true;
  ctx.io();  // the context's toolkit state is current for the backend
  if (!backend_ready_) {
    if (!ImGui_ImplOpenGL3_Init("#version 150")) base::fatal("gl renderer: the toolkit's OpenGL backend did not start");
    backend_ready_ = true;
    // The font texture is made from the current atlas by the first NewFrame below, so recording
    // the generation here avoids building it twice.
    font_generation_ = ctx.font_generation();
  }
  // Must come after make_current() and in_frame_ = true: each release() then runs on the frame's
  // context without dropping it.
  ctx.textures().collect();
  ImGui_ImplOpenGL3_NewFrame();  // makes its objects and the font texture on first use
  // The atlas has changed since its texture was made, so the texture is replaced before anything
  // is drawn with it.
  if (font_generation_ != ctx.font_generation()) {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    if (!ImGui_ImplOpenGL3_CreateFontsTexture()) base::fatal("gl renderer: the font atlas could not be uploaded");
    font_generation_ = ctx.font_generation();
  }
}

void GlRenderer::end_frame(GuiContext& ctx, const ImDrawData& draw) {
  const ImVec2 scale = ctx.io().DisplayFramebufferScale;
  // Logical size to physical pixels, rounded to nearest: 801 points at scale 1.5 are 1201.5,
  // giving 1202.
  const auto w = static_cast<GLsizei>(draw.DisplaySize.x * scale.x + 0.5f);
  const auto h = static_cast<GLsizei>(draw.DisplaySize.y * scale.y + 0.5f);
  glViewport(0, 0, w, h);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // The backend takes a mutable pointer but only reads.
  ImGui_ImplOpenGL3_RenderDrawData(const_cast<ImDrawData*>(&draw));
  // With an empty framebuffer the request stays pending for a later frame. The read comes before
  // swap_buffers() because the back buffer's content is undefined after a swap.
  if (capture_ && w > 0 && h > 0) {
    RgbaImage img{static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                  std::vector<uint8_t>(static_cast<size_t>(w) * static_cast<size_t>(h) * 4)};
    std::vector<uint8_t> rows(img.pixels.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // GL counts rows from the bottom.
    const size_t stride = static_cast<size_t>(w) * 4;
    for (size_t y = 0; y < static_cast<size_t>(h); ++y) {
      std::memcpy(&img.pixels[y * stride], &rows[(static_cast<size_t>(h) - 1 - y) * stride], stride);
    }
    // Cleared before the call, so the capture happens once and the sink may itself ask for another
    // one.
    auto sink = std::move(capture_);
    capture_ = nullptr;
    sink(std::move(img));
  }
  gl_.swap_buffers();
  in_frame_ = false;
  gl_.make_not_current();
}

void GlRenderer::shutdown(GuiContext& ctx) {
  // The toolkit's backend starts in the first begin_frame(); without that, or on a second call,
  // there is nothing to shut down.
  if (!backend_ready_) return;
  Current current(*this);
  ctx.io();
  ctx.textures().collect();
  ImGui_ImplOpenGL3_Shutdown();
  backend_ready_ = false;
}

ImTextureID GlRenderer::upload(const RgbaImage& image, const TextureOptions& options) {
  Current current(*this);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, options.linear_mag ? GL_LINEAR : GL_NEAREST);
  // GL's default minifying filter expects mipmaps. Just level 0 is uploaded, so without this
  // setting the texture would be incomplete and not sample properly.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, options.linear_min ? GL_LINEAR : GL_NEAREST);
  // GL_CLAMP_TO_EDGE (GL 1.2) is not in the GL 1.1 header.
  constexpr GLint kClampToEdge = 0x812F;
  const GLint wrap = options.clamp_edges ? kClampToEdge : GL_REPEAT;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Rows are tightly packed; a row length left over from another upload would skew the picture.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height), 0,
               GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return to_id(name);
}

void GlRenderer::release(ImTextureID id) {
  Current current(*this);
  const GLuint name = to_name(id);
  glDeleteTextures(1, &name);
}

// The renderer keeps a reference to the window's GL context, so that context must outlive the
// returned adapter.
std::unique_ptr<HostWindowAdapter> make_gl_host_adapter(orrim::ShellWindow& window,
                                                        const orrim::WindowGeometry& geometry,
                                                        HostCallbacks callbacks) {
  return std::make_unique<HostWindowAdapter>(geometry, std::make_unique<GlRenderer>(window.gl_context()),
                                             std::move(callbacks));
}

}  // namespace common
