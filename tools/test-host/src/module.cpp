/*
 * Loads a plug-in library, finds and initialises its clap_entry, and counts the threads of this
 * process, with one implementation for Windows and one for systems with dlopen. A Module is built
 * only after the entry's init has succeeded. From then on it owns the library handle, and its
 * destructor undoes both steps in reverse.
 */
#include "tools/test-host/src/module.h"

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#else
#include <dlfcn.h>

#include "base/src/threads.h"
#endif

namespace testhost {

#ifdef _WIN32
namespace {
// The length -1 makes n count the terminating zero, which stays in the returned string; load
// passes c_str() and is unaffected.
std::wstring widen(const std::string& s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
  return w;
}
}  // namespace

base::Result<std::unique_ptr<Module>> Module::load(const std::string& path) {
  // A Unix path (as CMake gives it under Wine) lives on drive Z:.
  std::string p = (!path.empty() && path[0] == '/') ? "Z:" + path : path;
  for (char& c : p)
    if (c == '/') c = '\\';
  HMODULE h = LoadLibraryW(widen(p).c_str());
  if (h == nullptr) return base::err("cannot load " + path + " (error " + std::to_string(GetLastError()) + ")");
  auto* entry = reinterpret_cast<const clap_plugin_entry_t*>(reinterpret_cast<void*>(GetProcAddress(h, "clap_entry")));
  if (entry == nullptr) {
    FreeLibrary(h);
    return base::err(path + " has no clap_entry");
  }
  // CLAP forbids deinit after a failed init, so only the library is released.
  if (!entry->init(p.c_str())) {
    FreeLibrary(h);
    return base::err(path + ": entry init failed");
  }
  return std::unique_ptr<Module>(new Module(h, entry));
}

// deinit has to run first, as its code lies in the library being unloaded.
Module::~Module() {
  entry_->deinit();
  FreeLibrary(static_cast<HMODULE>(handle_));
}

int thread_count() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 te;
  // Thread32First fails unless dwSize is set beforehand.
  te.dwSize = sizeof te;
  int n = 0;
  const DWORD pid = GetCurrentProcessId();
  if (Thread32First(snap, &te)) {
    do {
      if (te.th32OwnerProcessID == pid) ++n;
    } while (Thread32Next(snap, &te));
  }
  CloseHandle(snap);
  return n;
}
#else
base::Result<std::unique_ptr<Module>> Module::load(const std::string& path) {
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) return base::err("cannot load " + path + ": " + dlerror());
  auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(h, "clap_entry"));
  if (entry == nullptr) {
    dlclose(h);
    return base::err(path + " has no clap_entry");
  }
  if (!entry->init(path.c_str())) {
    dlclose(h);
    return base::err(path + ": entry init failed");
  }
  return std::unique_ptr<Module>(new Module(h, entry));
}

Module::~Module() {
  entry_->deinit();
  dlclose(handle_);
}

int thread_count() { return static_cast<int>(base::running_thread_ids().size()); }
#endif

}  // namespace testhost
