// Our declarations of the CLAP 1.2.2 extensions the plug-in offers and the host extensions it asks for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/src/clap/events.h"

extern "C" {

// ---- "clap.audio-ports"
inline constexpr const char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
inline constexpr const char CLAP_PORT_MONO[] = "mono";
inline constexpr const char CLAP_PORT_STEREO[] = "stereo";
inline constexpr std::uint32_t CLAP_AUDIO_PORT_IS_MAIN = 1u << 0;

// port_type is a string such as CLAP_PORT_STEREO, to be compared by content, and channel_count has
// to agree with it: 1 for mono, 2 for stereo. in_place_pair names the opposite-direction port that
// may share its buffer, or CLAP_INVALID_ID for none.
struct clap_audio_port_info_t {
  clap_id id;
  char name[CLAP_NAME_SIZE];
  std::uint32_t flags;
  std::uint32_t channel_count;
  const char* port_type;
  clap_id in_place_pair;
};

// Inputs and outputs are numbered separately, so an index is valid only against count called with
// the same is_input.
struct clap_plugin_audio_ports_t {
  std::uint32_t(FW_CLAP_ABI* count)(const clap_plugin_t* plugin, bool is_input);
  bool(FW_CLAP_ABI* get)(const clap_plugin_t* plugin, std::uint32_t index, bool is_input, clap_audio_port_info_t* info);
};

// ---- "clap.audio-ports-config"
inline constexpr const char CLAP_EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";

// The main channel counts and port types mean something only when the matching has_main flag is
// true.
struct clap_audio_ports_config_t {
  clap_id id;
  char name[CLAP_NAME_SIZE];
  std::uint32_t input_port_count;
  std::uint32_t output_port_count;
  bool has_main_input;
  std::uint32_t main_input_channel_count;
  const char* main_input_port_type;
  bool has_main_output;
  std::uint32_t main_output_channel_count;
  const char* main_output_port_type;
};

struct clap_plugin_audio_ports_config_t {
  std::uint32_t(FW_CLAP_ABI* count)(const clap_plugin_t* plugin);
  bool(FW_CLAP_ABI* get)(const clap_plugin_t* plugin, std::uint32_t index, clap_audio_ports_config_t* config);
  // Takes the id field of a configuration, not its index. The plug-in must be deactivated, and the
  // host reads the audio ports again after a true result, since the port layout may have changed.
  bool(FW_CLAP_ABI* select)(const clap_plugin_t* plugin, clap_id config_id);
};

// ---- "clap.gui"
inline constexpr const char CLAP_EXT_GUI[] = "clap.gui";
inline constexpr const char CLAP_WINDOW_API_WIN32[] = "win32";

// api tells which union member is set, so compare it before reading one; GuiAdapter::set_parent
// takes win32 only after matching CLAP_WINDOW_API_WIN32.
struct clap_window_t {
  const char* api;
  union {
    void* cocoa;
    unsigned long long x11;
    void* win32;
    void* ptr;
  };
};

struct clap_gui_resize_hints_t {
  bool can_resize_horizontally;
  bool can_resize_vertically;
  bool preserve_aspect_ratio;
  std::uint32_t aspect_ratio_width;
  std::uint32_t aspect_ratio_height;
};

// The host calls through slot positions, so the order is part of the binary interface and entries
// can't be moved or dropped. kGui in the adapter fills the table in this same order.
struct clap_plugin_gui_t {
  bool(FW_CLAP_ABI* is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
  bool(FW_CLAP_ABI* get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
  bool(FW_CLAP_ABI* create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
  void(FW_CLAP_ABI* destroy)(const clap_plugin_t* plugin);
  bool(FW_CLAP_ABI* set_scale)(const clap_plugin_t* plugin, double scale);
  // For win32 the sizes in this table are physical pixels, which is why the adapter converts to
  // and from its logical sizes.
  bool(FW_CLAP_ABI* get_size)(const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height);
  bool(FW_CLAP_ABI* can_resize)(const clap_plugin_t* plugin);
  bool(FW_CLAP_ABI* get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
  bool(FW_CLAP_ABI* adjust_size)(const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height);
  bool(FW_CLAP_ABI* set_size)(const clap_plugin_t* plugin, std::uint32_t width, std::uint32_t height);
  bool(FW_CLAP_ABI* set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
  bool(FW_CLAP_ABI* set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
  void(FW_CLAP_ABI* suggest_title)(const clap_plugin_t* plugin, const char* title);
  bool(FW_CLAP_ABI* show)(const clap_plugin_t* plugin);
  bool(FW_CLAP_ABI* hide)(const clap_plugin_t* plugin);
};

struct clap_host_gui_t {
  void(FW_CLAP_ABI* resize_hints_changed)(const clap_host_t* host);
  bool(FW_CLAP_ABI* request_resize)(const clap_host_t* host, std::uint32_t width, std::uint32_t height);
  bool(FW_CLAP_ABI* request_show)(const clap_host_t* host);
  bool(FW_CLAP_ABI* request_hide)(const clap_host_t* host);
  void(FW_CLAP_ABI* closed)(const clap_host_t* host, bool was_destroyed);
};

// ---- "clap.latency"
inline constexpr const char CLAP_EXT_LATENCY[] = "clap.latency";
struct clap_plugin_latency_t {
  std::uint32_t(FW_CLAP_ABI* get)(const clap_plugin_t* plugin);
};
// Latency is counted in frames and may change only while the plug-in is being activated, so an
// active plug-in has to ask for a restart first.
struct clap_host_latency_t {
  void(FW_CLAP_ABI* changed)(const clap_host_t* host);
};

// ---- "clap.params"
inline constexpr const char CLAP_EXT_PARAMS[] = "clap.params";
using clap_param_info_flags = std::uint32_t;
// These bits can be combined in clap_param_info_t::flags. The gaps in the positions belong to
// other CLAP flags, so they aren't free for private use.
inline constexpr clap_param_info_flags CLAP_PARAM_IS_STEPPED = 1u << 0;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_HIDDEN = 1u << 2;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_READONLY = 1u << 3;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_BYPASS = 1u << 4;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_AUTOMATABLE = 1u << 5;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_MODULATABLE = 1u << 10;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_ENUM = 1u << 16;

// id is the lasting identity that events and automation refer to, while the index passed to
// get_info is only a position in the list.
struct clap_param_info_t {
  clap_id id;
  clap_param_info_flags flags;
  void* cookie;
  char name[CLAP_NAME_SIZE];
  char module[CLAP_PATH_SIZE];
  double min_value;
  double max_value;
  double default_value;
};

struct clap_plugin_params_t {
  std::uint32_t(FW_CLAP_ABI* count)(const clap_plugin_t* plugin);
  bool(FW_CLAP_ABI* get_info)(const clap_plugin_t* plugin, std::uint32_t param_index, clap_param_info_t* param_info);
  bool(FW_CLAP_ABI* get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
  // out_buffer_capacity counts the terminating NUL, so at most capacity - 1 bytes of text fit.
  bool(FW_CLAP_ABI* value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer,
                                   std::uint32_t out_buffer_capacity);
  bool(FW_CLAP_ABI* text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                                   double* out_value);
  // Carries parameter events both ways when no process call does so. The host must not run it
  // concurrently with process.
  void(FW_CLAP_ABI* flush)(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
};

using clap_param_rescan_flags = std::uint32_t;
inline constexpr clap_param_rescan_flags CLAP_PARAM_RESCAN_VALUES = 1u << 0;
inline constexpr clap_param_rescan_flags CLAP_PARAM_RESCAN_TEXT = 1u << 1;
using clap_param_clear_flags = std::uint32_t;

struct clap_host_params_t {
  void(FW_CLAP_ABI* rescan)(const clap_host_t* host, clap_param_rescan_flags flags);
  void(FW_CLAP_ABI* clear)(const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags);
  // Asks the host for a later flush or process call, so that changes queued outside the audio
  // thread are delivered even while no audio runs. It must not be called from the audio thread.
  void(FW_CLAP_ABI* request_flush)(const clap_host_t* host);
};

// ---- "clap.remote-controls/2"
inline constexpr const char CLAP_EXT_REMOTE_CONTROLS[] = "clap.remote-controls/2";
// A page has exactly this many slots; an unused one holds CLAP_INVALID_ID rather than shortening
// the array.
inline constexpr std::size_t CLAP_REMOTE_CONTROLS_COUNT = 8;
struct clap_remote_controls_page_t {
  char section_name[CLAP_NAME_SIZE];
  clap_id page_id;
  char page_name[CLAP_NAME_SIZE];
  clap_id param_ids[CLAP_REMOTE_CONTROLS_COUNT];
  bool is_for_preset;
};
struct clap_plugin_remote_controls_t {
  std::uint32_t(FW_CLAP_ABI* count)(const clap_plugin_t* plugin);
  bool(FW_CLAP_ABI* get)(const clap_plugin_t* plugin, std::uint32_t page_index, clap_remote_controls_page_t* page);
};

// ---- "clap.render"
inline constexpr const char CLAP_EXT_RENDER[] = "clap.render";
using clap_plugin_render_mode = std::int32_t;
inline constexpr clap_plugin_render_mode CLAP_RENDER_REALTIME = 0;
inline constexpr clap_plugin_render_mode CLAP_RENDER_OFFLINE = 1;
struct clap_plugin_render_t {
  bool(FW_CLAP_ABI* has_hard_realtime_requirement)(const clap_plugin_t* plugin);
  bool(FW_CLAP_ABI* set)(const clap_plugin_t* plugin, clap_plugin_render_mode mode);
};

// ---- "clap.state"
inline constexpr const char CLAP_EXT_STATE[] = "clap.state";
struct clap_istream_t {
  void* ctx;
  // Returns the bytes read, 0 at the end of the stream and a negative value on error. A read may
  // come back short, say 100 of 4096 bytes, so the caller loops until it has everything.
  std::int64_t(FW_CLAP_ABI* read)(const clap_istream_t* stream, void* buffer, std::uint64_t size);
};
struct clap_ostream_t {
  void* ctx;
  // May also take fewer bytes than offered, so the caller continues from the returned count; a
  // negative value is an error.
  std::int64_t(FW_CLAP_ABI* write)(const clap_ostream_t* stream, const void* buffer, std::uint64_t size);
};
struct clap_plugin_state_t {
  bool(FW_CLAP_ABI* save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
  bool(FW_CLAP_ABI* load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
};

// ---- "clap.tail"
inline constexpr const char CLAP_EXT_TAIL[] = "clap.tail";
struct clap_plugin_tail_t {
  // Tail length in frames; values of INT32_MAX and above stand for an infinite tail.
  std::uint32_t(FW_CLAP_ABI* get)(const clap_plugin_t* plugin);
};

// ---- host "clap.voice-info"
inline constexpr const char CLAP_EXT_VOICE_INFO[] = "clap.voice-info";
struct clap_host_voice_info_t {
  void(FW_CLAP_ABI* changed)(const clap_host_t* host);
};

// ---- host "clap.thread-check"
inline constexpr const char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";
struct clap_host_thread_check_t {
  bool(FW_CLAP_ABI* is_main_thread)(const clap_host_t* host);
  bool(FW_CLAP_ABI* is_audio_thread)(const clap_host_t* host);
};

}  // extern "C"

#if defined(__x86_64__) || defined(_M_X64)
// 4 bytes of id and 256 of name put flags at 260 and channel_count at 264. The pointer needs
// 8-byte alignment, so it starts at 272, and the struct's end is rounded from 284 to 288.
static_assert(sizeof(clap_audio_port_info_t) == 288);
static_assert(offsetof(clap_audio_port_info_t, flags) == 260);
static_assert(offsetof(clap_audio_port_info_t, port_type) == 272);
static_assert(offsetof(clap_audio_port_info_t, in_place_pair) == 280);
static_assert(sizeof(clap_audio_ports_config_t) == 304);
static_assert(offsetof(clap_audio_ports_config_t, has_main_input) == 268);
static_assert(offsetof(clap_audio_ports_config_t, main_input_channel_count) == 272);
static_assert(offsetof(clap_audio_ports_config_t, main_input_port_type) == 280);
static_assert(offsetof(clap_audio_ports_config_t, has_main_output) == 288);
static_assert(offsetof(clap_audio_ports_config_t, main_output_channel_count) == 292);
static_assert(offsetof(clap_audio_ports_config_t, main_output_port_type) == 296);
static_assert(sizeof(clap_window_t) == 16);
static_assert(sizeof(clap_gui_resize_hints_t) == 12);
// Fifteen pointers of 8 bytes. This catches an added or lost entry but not two swapped ones.
static_assert(sizeof(clap_plugin_gui_t) == 15 * 8);
static_assert(sizeof(clap_host_gui_t) == 5 * 8);
static_assert(sizeof(clap_param_info_t) == 1320);
static_assert(offsetof(clap_param_info_t, cookie) == 8);
static_assert(offsetof(clap_param_info_t, name) == 16);
static_assert(offsetof(clap_param_info_t, module) == 272);
static_assert(offsetof(clap_param_info_t, min_value) == 1296);
static_assert(offsetof(clap_param_info_t, default_value) == 1312);
static_assert(sizeof(clap_plugin_params_t) == 48);
static_assert(sizeof(clap_host_params_t) == 24);
static_assert(sizeof(clap_remote_controls_page_t) == 552);
static_assert(offsetof(clap_remote_controls_page_t, page_id) == 256);
static_assert(offsetof(clap_remote_controls_page_t, param_ids) == 516);
// 516 plus 8 ids of 4 bytes gives 548; the bool ends at 549 and the struct's 4-byte alignment
// rounds its size to 552.
static_assert(offsetof(clap_remote_controls_page_t, is_for_preset) == 548);
static_assert(sizeof(clap_istream_t) == 16);
static_assert(sizeof(clap_ostream_t) == 16);
#endif
