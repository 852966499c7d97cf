// The "clap.gui" extension over a plug-in's Editor: API "win32", embedded only. create, then
// set_parent opens the window; get_size answers physical pixels (the persisted logical size
// times the host's scale); the editor's size requests go to the host and are applied only when
// it accepts; destroy closes the window before it returns.
#pragma once

#include <memory>
#include <optional>

#include "framework/src/clap/abi.h"
#include "framework/src/clap/ext.h"
#include "framework/src/editor.h"

namespace fw {

// Our own extension beside it, for test hosts: the next drawn editor frame read back in the
// plug-in's process, so a host can keep pictures of what the editor showed.
inline constexpr const char kExtEditorCapture[] = "com.droven-plugin.editor-capture";
using fw_frame_sink = void(FW_CLAP_ABI*)(void* ctx, std::uint32_t width, std::uint32_t height,
                                         const std::uint8_t* rgba);
struct fw_plugin_editor_capture_t {
  // False without an open editor window.
  bool(FW_CLAP_ABI* capture_next_frame)(const clap_plugin_t* plugin, void* ctx, fw_frame_sink sink);
};

class GuiAdapter final : public EditorHost {
 public:
  GuiAdapter(std::unique_ptr<Editor> editor, ParamSetter& setter, const clap_host_t* host);
  ~GuiAdapter() override;

  // The host's "clap.gui", once the plug-in's init has queried it.
  void set_host_gui(const clap_host_gui_t* gui) { host_gui_ = gui; }

  static const clap_plugin_gui_t* extension();
  static const fw_plugin_editor_capture_t* capture_extension();

  bool is_api_supported(const char* api, bool is_floating) const;
  bool create(const char* api, bool is_floating);
  void destroy();
  bool set_scale(double scale);
  bool get_size(std::uint32_t* width, std::uint32_t* height) const;
  bool set_size(std::uint32_t width, std::uint32_t height);
  bool set_parent(const clap_window_t* window);
  bool is_open() const { return window_ != nullptr; }
  bool capture_next_frame(EditorWindow::FrameSink sink);

  // EditorHost
  ParamSetter& setter() override { return setter_; }
  void request_size(std::uint32_t logical_width, std::uint32_t logical_height) override;
  std::optional<LogicalSize> take_accepted_size() override;

 private:
  std::uint32_t physical(std::uint32_t logical) const;
  std::uint32_t logical(std::uint32_t physical) const;

  std::unique_ptr<Editor> editor_;
  ParamSetter& setter_;
  const clap_host_t* host_;
  const clap_host_gui_t* host_gui_ = nullptr;
  bool created_ = false;
  std::optional<double> scale_;
  std::optional<LogicalSize> requested_;
  std::unique_ptr<EditorWindow> window_;
};

}  // namespace fw
