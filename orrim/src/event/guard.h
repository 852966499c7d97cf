// Single-user guard: a value that one caller at a time may use. Taking it while it is taken is a
// violated invariant; the window shell's message flow is laid out so that it never happens.
#pragma once

#include <utility>

#include "base/src/fatal.h"

namespace orrim {

template <class T>
class Guarded {
 public:
  class Access {
   public:
    explicit Access(Guarded& g) : g_(&g) { g.busy_ = true; }
    ~Access() {
      if (g_ != nullptr) g_->busy_ = false;
    }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;
    T& operator*() { return g_->value_; }
    T* operator->() { return &g_->value_; }

   private:
    Guarded* g_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  Access lock() {
    if (busy_) base::fatal("orrim: guarded window state used while already in use");
    return Access(*this);
  }
  bool in_use() const { return busy_; }

 private:
  T value_{};
  bool busy_ = false;
};

}  // namespace orrim
