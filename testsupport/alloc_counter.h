// Counts heap allocations made on the current thread while an AllocCounter is alive.
// Linked into every test program: it replaces the global operator new and delete.
#pragma once

#include <cstddef>

namespace testsupport {

class AllocCounter {
 public:
  AllocCounter();
  ~AllocCounter();
  AllocCounter(const AllocCounter&) = delete;
  AllocCounter& operator=(const AllocCounter&) = delete;
  std::size_t count() const;

 private:
  std::size_t start_;
  bool was_armed_;
};

}  // namespace testsupport
