// The module the host loads: its only export is the entry record. Here the plug-in's instances
// get their editor, the one place where the plug-in core and the editor meet.
#include "framework/src/clap/abi.h"
#include "framework/src/factory.h"
#include "plugins/pelm-v91/src/editor/window_editor.h"
#include "plugins/pelm-v91/src/lib/eq_plugin.h"
#include "plugins/pelm-v91/src/lib/identity.h"

#ifdef _WIN32
#include "orrim/src/win/window.h"
#endif

#ifdef _WIN32
#define PELM_EXPORT __declspec(dllexport)
#else
#define PELM_EXPORT __attribute__((visibility("default")))
#endif

namespace {
std::unique_ptr<fw::Plugin> create_instance() {
  return plugin::EqPlugin::create(fw::kWorkerQueueCapacity, &plugin::make_editor);
}
const fw::PluginInfo& module_info() {
  static const fw::PluginInfo info = plugin::plugin_info(&create_instance);
  return info;
}

bool FW_CLAP_ABI entry_init(const char* path) { return fw::entry_init(path); }
void FW_CLAP_ABI entry_deinit() {
#ifdef _WIN32
  // Classes of editor windows destroyed after their parent went are unregistered here at the
  // latest, before the host unloads the library.
  orrim::release_window_classes();
#endif
  fw::entry_deinit();
}
const void* FW_CLAP_ABI entry_get_factory(const char* id) { return fw::entry_get_factory(&module_info, id); }
}  // namespace

extern "C" PELM_EXPORT const clap_plugin_entry_t clap_entry;
const clap_plugin_entry_t clap_entry = {CLAP_VERSION, &entry_init, &entry_deinit, &entry_get_factory};
