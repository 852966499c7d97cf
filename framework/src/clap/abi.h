// Our declarations of the CLAP 1.2.2 C ABI: entry, factories, plug-in and host records.
// Layouts follow the C structs field for field; sizes and offsets are checked for x86-64.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
// Fixes the calling convention of each function pointer, since host and plug-in may be built by
// different compilers with different defaults.
#define FW_CLAP_ABI __cdecl
#else
#define FW_CLAP_ABI
#endif

extern "C" {

using clap_id = std::uint32_t;
// The largest 32-bit value is reserved to mean no id, so it cannot name a real object.
inline constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;
inline constexpr std::size_t CLAP_NAME_SIZE = 256;
inline constexpr std::size_t CLAP_PATH_SIZE = 1024;

// Three 32-bit fields take 12 bytes, so a pointer that follows this struct on a 64-bit target is
// preceded by 4 bytes of padding.
struct clap_version_t {
  std::uint32_t major;
  std::uint32_t minor;
  std::uint32_t revision;
};
inline constexpr clap_version_t CLAP_VERSION = {1, 2, 2};

// The first thing a host finds in the library. The host calls init before asking for factories and
// deinit when it is done with them.
struct clap_plugin_entry_t {
  clap_version_t clap_version;
  bool(FW_CLAP_ABI* init)(const char* plugin_path);
  void(FW_CLAP_ABI* deinit)(void);
  // Returns an untyped pointer that the caller casts according to the id it asked for; null means
  // the factory is not offered.
  const void*(FW_CLAP_ABI* get_factory)(const char* factory_id);
};

struct clap_plugin_descriptor_t {
  clap_version_t clap_version;
  const char* id;
  const char* name;
  const char* vendor;
  const char* url;
  const char* manual_url;
  const char* support_url;
  const char* version;
  const char* description;
  // An array of strings ended by a null pointer, as no count is stored.
  const char* const* features;
};

// The host's side of the contract, handed to the plug-in at creation. Each callback takes this
// record back as its first argument, which lets the host find its own state through host_data.
struct clap_host_t {
  clap_version_t clap_version;
  void* host_data;
  const char* name;
  const char* vendor;
  const char* url;
  const char* version;
  const void*(FW_CLAP_ABI* get_extension)(const clap_host_t* host, const char* extension_id);
  // The three requests only ask: the host acts on them later, and request_callback leads to a call
  // of the plug-in's on_main_thread.
  void(FW_CLAP_ABI* request_restart)(const clap_host_t* host);
  void(FW_CLAP_ABI* request_process)(const clap_host_t* host);
  void(FW_CLAP_ABI* request_callback)(const clap_host_t* host);
};

// Declared but not defined here: the process callback needs only a pointer to it.
struct clap_process_t;
using clap_process_status = std::int32_t;
// Error is zero, so a zeroed status reads as a failure and not as a request to continue.
inline constexpr clap_process_status CLAP_PROCESS_ERROR = 0;
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE = 1;
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2;
inline constexpr clap_process_status CLAP_PROCESS_TAIL = 3;
inline constexpr clap_process_status CLAP_PROCESS_SLEEP = 4;

// One plug-in instance as a table of functions. The host calls init once after creation, then
// activate before start_processing, and undoes these in reverse order before destroy.
struct clap_plugin_t {
  const clap_plugin_descriptor_t* desc;
  // Belongs to the plug-in; its callbacks get back to the instance's own object through it.
  void* plugin_data;
  bool(FW_CLAP_ABI* init)(const clap_plugin_t* plugin);
  void(FW_CLAP_ABI* destroy)(const clap_plugin_t* plugin);
  // Gives the sample rate and the range of block sizes that hold until deactivate, so buffers can
  // be sized here instead of in process.
  bool(FW_CLAP_ABI* activate)(const clap_plugin_t* plugin, double sample_rate, std::uint32_t min_frames_count,
                              std::uint32_t max_frames_count);
  void(FW_CLAP_ABI* deactivate)(const clap_plugin_t* plugin);
  bool(FW_CLAP_ABI* start_processing)(const clap_plugin_t* plugin);
  void(FW_CLAP_ABI* stop_processing)(const clap_plugin_t* plugin);
  void(FW_CLAP_ABI* reset)(const clap_plugin_t* plugin);
  // Runs on the audio thread between start_processing and stop_processing, so it should neither
  // block nor allocate.
  clap_process_status(FW_CLAP_ABI* process)(const clap_plugin_t* plugin, const clap_process_t* process);
  const void*(FW_CLAP_ABI* get_extension)(const clap_plugin_t* plugin, const char* id);
  void(FW_CLAP_ABI* on_main_thread)(const clap_plugin_t* plugin);
};

inline constexpr const char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

// The host reads the count, looks at descriptors by index below it, and creates an instance by the
// id found in a descriptor.
struct clap_plugin_factory_t {
  std::uint32_t(FW_CLAP_ABI* get_plugin_count)(const clap_plugin_factory_t* factory);
  const clap_plugin_descriptor_t*(FW_CLAP_ABI* get_plugin_descriptor)(const clap_plugin_factory_t* factory,
                                                                      std::uint32_t index);
  // The new instance still needs its init called; null reports that none was created.
  const clap_plugin_t*(FW_CLAP_ABI* create_plugin)(const clap_plugin_factory_t* factory, const clap_host_t* host,
                                                   const char* plugin_id);
};

// Factory through which VST3 wrappers learn a plug-in's class id and subcategories.
inline constexpr const char CLAP_PLUGIN_FACTORY_INFO_VST3[] = "clap.plugin-factory-info-as-vst3/0";

struct clap_plugin_info_as_vst3_t {
  const char* vendor;
  const std::uint8_t* componentId;  // 16 bytes, no terminator
  const char* features;             // subcategories separated by '|'
};

// The strings here describe the vendor for the whole library, while get_vst3_info supplies the
// details of the plug-in at an index.
struct clap_plugin_factory_as_vst3_t {
  const char* vendor;
  const char* vendor_url;
  const char* email_contact;
  const clap_plugin_info_as_vst3_t*(FW_CLAP_ABI* get_vst3_info)(const clap_plugin_factory_as_vst3_t* factory,
                                                                std::uint32_t index);
};

}  // extern "C"

#if defined(__x86_64__) || defined(_M_X64)
// A reordered, missing or resized field would make the host call or read the wrong slot, so a
// mismatch stops the build.
static_assert(sizeof(clap_version_t) == 12);
static_assert(sizeof(clap_plugin_entry_t) == 40);
// The 12-byte version is padded to 16 for pointer alignment; three 8-byte pointers then bring the
// record to 40.
static_assert(offsetof(clap_plugin_entry_t, init) == 16);
static_assert(offsetof(clap_plugin_entry_t, get_factory) == 32);
static_assert(sizeof(clap_plugin_descriptor_t) == 88);
static_assert(offsetof(clap_plugin_descriptor_t, id) == 16);
static_assert(offsetof(clap_plugin_descriptor_t, support_url) == 56);
static_assert(offsetof(clap_plugin_descriptor_t, features) == 80);
static_assert(sizeof(clap_host_t) == 88);
static_assert(offsetof(clap_host_t, host_data) == 16);
static_assert(offsetof(clap_host_t, get_extension) == 56);
static_assert(offsetof(clap_host_t, request_callback) == 80);
static_assert(sizeof(clap_plugin_t) == 96);
static_assert(offsetof(clap_plugin_t, activate) == 32);
// Nine 8-byte pointers come before process, which puts it at 72; three pointers from there on make
// 96 in all.
static_assert(offsetof(clap_plugin_t, process) == 72);
static_assert(offsetof(clap_plugin_t, on_main_thread) == 88);
static_assert(sizeof(clap_plugin_factory_t) == 24);
static_assert(sizeof(clap_plugin_info_as_vst3_t) == 24);
static_assert(sizeof(clap_plugin_factory_as_vst3_t) == 32);
static_assert(offsetof(clap_plugin_factory_as_vst3_t, get_vst3_info) == 24);
#endif
