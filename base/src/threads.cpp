#include "base/src/threads.h"

#ifndef _WIN32
#include <dirent.h>

#include <fstream>
#include <sstream>
#endif

namespace base {

#ifndef _WIN32
namespace {

// False once the task is gone or carries the kernel's exiting flag in its stat line.
bool task_running(const std::string& id) {
  std::ifstream in("/proc/self/task/" + id + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  const std::size_t close = stat.rfind(')');  // the name in parentheses may hold spaces
  if (close == std::string::npos) return true;
  std::istringstream fields(stat.substr(close + 1));
  std::string skipped;
  for (int i = 0; i < 6; ++i) fields >> skipped;  // state, ppid, pgrp, session, tty, tpgid
  unsigned long flags = 0;
  constexpr unsigned long kExiting = 0x4;
  return !(fields >> flags) || (flags & kExiting) == 0;
}

}  // namespace

std::vector<std::string> running_thread_ids() {
  std::vector<std::string> ids;
  DIR* d = opendir("/proc/self/task");
  if (d == nullptr) return ids;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') ids.emplace_back(e->d_name);
  }
  closedir(d);
  std::erase_if(ids, [](const std::string& id) { return !task_running(id); });
  return ids;
}
#else
std::vector<std::string> running_thread_ids() { return {}; }
#endif

}  // namespace base
