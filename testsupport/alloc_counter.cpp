/*
 * The replaced operator new forms go through counted_alloc, which raises a per-thread running
 * total while that thread is armed; the delete forms go through counted_free. An AllocCounter arms
 * its thread and reports how far the total has grown since its construction. Counters on one
 * thread must end in reverse order of creation, since each puts back the armed state it found.
 */
#include "testsupport/alloc_counter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool t_armed = false;
thread_local std::size_t t_count = 0;

void* counted_alloc(std::size_t n, std::size_t align) {
  // Counted before the attempt, so a failed request counts too.
  if (t_armed) ++t_count;
  // malloc(0) may return null, which the throwing forms would turn into bad_alloc.
  if (n == 0) n = 1;
  void* p = nullptr;
  if (align <= alignof(std::max_align_t)) {
    p = std::malloc(n);
  } else {
#ifdef _WIN32
    p = _aligned_malloc(n, align);
#else
    if (posix_memalign(&p, align, n) != 0) p = nullptr;
#endif
  }
  return p;
}

void counted_free(void* p, std::size_t align) noexcept {
  if (p == nullptr) return;
#ifdef _WIN32
  // Must match the threshold in counted_alloc: _aligned_malloc blocks need _aligned_free, malloc
  // blocks need free.
  if (align > alignof(std::max_align_t)) {
    _aligned_free(p);
    return;
  }
#else
  (void)align;
#endif
  std::free(p);
}
}  // namespace

namespace testsupport {
AllocCounter::AllocCounter() : start_(t_count), was_armed_(t_armed) { t_armed = true; }
AllocCounter::~AllocCounter() { t_armed = was_armed_; }
// The total is never reset, so counters nest: started at 5 and 7, they give 4 and 2 once it
// reaches 9.
std::size_t AllocCounter::count() const { return t_count - start_; }
}  // namespace testsupport

void* operator new(std::size_t n) {
  // Alignment 0 selects the malloc branch.
  if (void* p = counted_alloc(n, 0)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = counted_alloc(n, 0)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) {
  if (void* p = counted_alloc(n, static_cast<std::size_t>(a))) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) {
  if (void* p = counted_alloc(n, static_cast<std::size_t>(a))) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { counted_free(p, 0); }
void operator delete[](void* p) noexcept { counted_free(p, 0); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p, 0); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p, 0); }
void operator delete(void* p, std::align_val_t a) noexcept { counted_free(p, static_cast<std::size_t>(a)); }
void operator delete[](void* p, std::align_val_t a) noexcept { counted_free(p, static_cast<std::size_t>(a)); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept {
  counted_free(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept {
  counted_free(p, static_cast<std::size_t>(a));
}
