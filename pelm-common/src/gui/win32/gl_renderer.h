// The adapter's OpenGL renderer on the shell window's context: the toolkit's OpenGL 3 backend
// for the draw data, and a texture backend for the context's textures. GL calls are made only
// while the context is current: during a frame (begin_frame .. end_frame), and around an upload
// or a release asked for outside one.
#pragma once

#include <functional>
#include <memory>

#include "orrim/src/event/shell_handler.h"
#include "pelm-common/src/gui/host_window_adapter.h"
#include "pelm-common/src/gui/rgba_image.h"

namespace common {

class GlRenderer final : public FrameRenderer, public TextureBackend {
 public:
  explicit GlRenderer(orrim::GlContext& gl) : gl_(gl) {}
  ~GlRenderer() override = default;

  TextureBackend* textures() override { return this; }
  void begin_frame(GuiContext& ctx) override;
  void end_frame(GuiContext& ctx, const ImDrawData& draw) override;
  void shutdown(GuiContext& ctx) override;

  ImTextureID upload(const RgbaImage& image, const TextureOptions& options) override;
  void release(ImTextureID id) override;

  // Hands the next drawn frame's pixels (physical size, rows top to bottom) to `sink` before it
  // is presented: in-process read-backs for checks and pictures of the editor.
  void capture_next_frame(std::function<void(RgbaImage)> sink) { capture_ = std::move(sink); }

 private:
  // Makes the context current for one call when no frame holds it.
  class Current;

  orrim::GlContext& gl_;
  bool in_frame_ = false;
  bool backend_ready_ = false;
  uint64_t font_generation_ = 0;
  std::function<void(RgbaImage)> capture_;
};

// The shell's handler for an editor window: the adapter drawing through a GlRenderer on the
// window's context.
std::unique_ptr<HostWindowAdapter> make_gl_host_adapter(orrim::ShellWindow& window,
                                                        const orrim::WindowGeometry& geometry, HostCallbacks callbacks);

}  // namespace common
