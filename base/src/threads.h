// The threads of this process as the kernel lists them (Linux; empty elsewhere).
#pragma once

#include <string>
#include <vector>

namespace base {

// Ids of the process's threads that have not begun to exit. A joined thread may stay listed
// by the kernel for a moment after the join returns; it is marked exiting from the start of
// its exit on, and is left out here.
std::vector<std::string> running_thread_ids();

}  // namespace base
