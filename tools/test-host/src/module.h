// A loaded .clap module: its entry record, initialised on load and de-initialised on unload.
#pragma once

#include <memory>
#include <string>

#include "base/src/result.h"
#include "framework/src/clap/abi.h"

namespace testhost {

class Module {
 public:
  static base::Result<std::unique_ptr<Module>> load(const std::string& path);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const clap_plugin_entry_t& entry() const { return *entry_; }
  const void* factory(const char* id) const { return entry_->get_factory(id); }

 private:
  Module(void* handle, const clap_plugin_entry_t* entry) : handle_(handle), entry_(entry) {}
  void* handle_;
  const clap_plugin_entry_t* entry_;
};

// Number of threads of this process that have not begun to exit (for checking that nothing
// was left running).
int thread_count();

}  // namespace testhost
