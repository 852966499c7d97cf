/*
 * Connects the host's C calls for "clap.gui" and frame capture to the GuiAdapter of the plug-in
 * instance. Calls that need the adapter go through guarded, which finds it and keeps exceptions
 * from crossing into the host. The adapter moves from created to open: create only sets a flag,
 * set_parent opens the editor window, and destroy undoes both. Sizes are stored in logical units
 * and converted with the host's scale at the boundary. Editor size requests wait in one slot until
 * take_accepted_size puts them to the host.
 */
#include "framework/src/gui_adapter.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "framework/src/instance.h"

namespace fw {
namespace {

GuiAdapter* gui_of(const clap_plugin_t* p) { return Instance::from(p)->gui(); }

// The fallback covers both a plug-in without an editor and an exception from f. R is deduced from
// the fallback, so f's result must convert to it.
template <class R, class F>
R guarded(R fallback, const clap_plugin_t* p, F&& f) noexcept {
  try {
    GuiAdapter* g = gui_of(p);
    return g != nullptr ? f(*g) : fallback;
  } catch (...) {
    return fallback;
  }
}

bool FW_CLAP_ABI g_supported(const clap_plugin_t* p, const char* api, bool floating) {
  return guarded(false, p, [&](GuiAdapter& g) { return g.is_api_supported(api, floating); });
}
// Gives the same answer for every plug-in without looking up the adapter; only null output
// pointers make it fail.
bool FW_CLAP_ABI g_preferred(const clap_plugin_t*, const char** api, bool* floating) {
  if (api == nullptr || floating == nullptr) return false;
  *api = CLAP_WINDOW_API_WIN32;
  *floating = false;
  return true;
}
bool FW_CLAP_ABI g_create(const clap_plugin_t* p, const char* api, bool floating) {
  return guarded(false, p, [&](GuiAdapter& g) { return g.create(api, floating); });
}
void FW_CLAP_ABI g_destroy(const clap_plugin_t* p) {
  guarded(false, p, [&](GuiAdapter& g) {
    g.destroy();
    return true;
  });
}
bool FW_CLAP_ABI g_set_scale(const clap_plugin_t* p, double scale) {
  return guarded(false, p, [&](GuiAdapter& g) { return g.set_scale(scale); });
}
bool FW_CLAP_ABI g_get_size(const clap_plugin_t* p, std::uint32_t* w, std::uint32_t* h) {
  return guarded(false, p, [&](GuiAdapter& g) { return g.get_size(w, h); });
}
bool FW_CLAP_ABI g_can_resize(const clap_plugin_t*) { return false; }
bool FW_CLAP_ABI g_resize_hints(const clap_plugin_t*, clap_gui_resize_hints_t*) { return false; }
bool FW_CLAP_ABI g_adjust_size(const clap_plugin_t*, std::uint32_t*, std::uint32_t*) { return false; }
bool FW_CLAP_ABI g_set_size(const clap_plugin_t* p, std::uint32_t w, std::uint32_t h) {
  return guarded(false, p, [&](GuiAdapter& g) { return g.set_size(w, h); });
}
bool FW_CLAP_ABI g_set_parent(const clap_plugin_t* p, const clap_window_t* window) {
  return guarded(false, p, [&](GuiAdapter& g) { return g.set_parent(window); });
}
bool FW_CLAP_ABI g_set_transient(const clap_plugin_t*, const clap_window_t*) { return false; }
void FW_CLAP_ABI g_suggest_title(const clap_plugin_t*, const char*) {}
// An embedded window is shown with its parent.
bool FW_CLAP_ABI g_show(const clap_plugin_t*) { return true; }
bool FW_CLAP_ABI g_hide(const clap_plugin_t*) { return true; }

constexpr clap_plugin_gui_t kGui = {&g_supported,  &g_preferred,     &g_create,        &g_destroy,     &g_set_scale,
                                    &g_get_size,   &g_can_resize,    &g_resize_hints,  &g_adjust_size, &g_set_size,
                                    &g_set_parent, &g_set_transient, &g_suggest_title, &g_show,        &g_hide};

// ctx and sink are copied into the closure because the call comes with a later frame, so ctx must
// stay valid until then.
bool FW_CLAP_ABI c_capture(const clap_plugin_t* p, void* ctx, fw_frame_sink sink) {
  if (sink == nullptr) return false;
  return guarded(false, p, [&](GuiAdapter& g) {
    return g.capture_next_frame(
        [ctx, sink](std::uint32_t w, std::uint32_t h, const std::uint8_t* rgba) { sink(ctx, w, h, rgba); });
  });
}

constexpr fw_plugin_editor_capture_t kCapture = {&c_capture};

std::uint32_t saturate_u32(double v) {
  // Written as a negation so that NaN also gives 0; v <= 0.0 would let it through to the cast.
  if (!(v > 0.0)) return 0;
  // Casting a double beyond the target's range is undefined, so 5000000000.0 becomes 4294967295
  // here.
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

}  // namespace

GuiAdapter::GuiAdapter(std::unique_ptr<Editor> editor, ParamSetter& setter, const clap_host_t* host)
    : editor_(std::move(editor)), setter_(setter), host_(host) {}

// Closes the window while the editor and the other members still exist, since the window was
// opened with this object as its EditorHost.
GuiAdapter::~GuiAdapter() { destroy(); }

const clap_plugin_gui_t* GuiAdapter::extension() { return &kGui; }
const fw_plugin_editor_capture_t* GuiAdapter::capture_extension() { return &kCapture; }

bool GuiAdapter::capture_next_frame(EditorWindow::FrameSink sink) {
  return window_ != nullptr && window_->capture_next_frame(std::move(sink));
}

bool GuiAdapter::is_api_supported(const char* api, bool is_floating) const {
  return api != nullptr && std::strcmp(api, CLAP_WINDOW_API_WIN32) == 0 && !is_floating;
}

// No window appears yet. A second create fails until destroy has cleared the flag.
bool GuiAdapter::create(const char* api, bool is_floating) {
  if (created_ || !is_api_supported(api, is_floating)) return false;
  created_ = true;
  return true;
}

// The window goes first, so a size request made while it closes is dropped as well. scale_ is kept
// and applies to the next create unless the host sets another.
void GuiAdapter::destroy() {
  window_.reset();  // the window and everything it holds are gone when this returns
  requested_.reset();
  created_ = false;
}

bool GuiAdapter::set_scale(double scale) {
  // The negated comparison rejects NaN along with zero and negatives; isfinite catches infinity.
  // On failure the earlier scale stays in force.
  if (!(scale > 0.0) || !std::isfinite(scale)) return false;
  scale_ = scale;
  return true;
}

// With a scale of 1.5, 801 logical gives 1201.5 and rounds to 1202. Without a scale from the host
// the factor is 1.
std::uint32_t GuiAdapter::physical(std::uint32_t logical) const {
  return saturate_u32(std::round(static_cast<double>(logical) * scale_.value_or(1.0)));
}

// Rounding means a size need not survive the round trip: at 1.5, 1003 physical becomes 669
// logical, which converts back to 1004.
std::uint32_t GuiAdapter::logical(std::uint32_t physical) const {
  return saturate_u32(std::round(static_cast<double>(physical) / scale_.value_or(1.0)));
}

bool GuiAdapter::get_size(std::uint32_t* width, std::uint32_t* height) const {
  if (width == nullptr || height == nullptr || !created_) return false;
  const auto [w, h] = editor_->window_state()->size();
  *width = physical(w);
  *height = physical(h);
  return true;
}

bool GuiAdapter::set_size(std::uint32_t width, std::uint32_t height) {
  if (!created_) return false;
  const std::uint32_t w = logical(width), h = logical(height);
  // Stored even when no window is open yet, so a size set between create and set_parent is the one
  // the window opens with.
  editor_->window_state()->set_size(w, h);
  if (window_) window_->resize(w, h);
  return true;
}

bool GuiAdapter::set_parent(const clap_window_t* window) {
  if (!created_ || window_ || window == nullptr || window->api == nullptr ||
      std::strcmp(window->api, CLAP_WINDOW_API_WIN32) != 0 || window->win32 == nullptr)
    return false;
  // The scale is handed over only here; a later set_scale affects the size conversions but isn't
  // passed to an open window. If open returns null, created_ stays true and set_parent can be
  // tried again.
  window_ = editor_->open(window->win32, scale_, *this);
  return window_ != nullptr;
}

// One slot only: a second request before the next take_accepted_size replaces the first.
void GuiAdapter::request_size(std::uint32_t logical_width, std::uint32_t logical_height) {
  requested_ = LogicalSize{logical_width, logical_height};
}

std::optional<LogicalSize> GuiAdapter::take_accepted_size() {
  if (!requested_) return std::nullopt;
  const LogicalSize s = *requested_;
  // Cleared before the host is asked, so a refused size isn't asked for again on each frame and a
  // request made during the host call isn't lost.
  requested_.reset();
  if (host_gui_ == nullptr || host_gui_->request_resize == nullptr) return std::nullopt;
  if (!host_gui_->request_resize(host_, physical(s.first), physical(s.second))) return std::nullopt;
  // Reached only after the host has accepted. The window isn't resized here; the caller does that
  // with the returned size.
  editor_->window_state()->set_size(s.first, s.second);
  return s;
}

}  // namespace fw
