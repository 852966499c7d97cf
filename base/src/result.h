// Errors as values: Result<T> holds either a T or an owned message text.
// Accessing the wrong alternative is a violated invariant and ends in base::fatal.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/src/fatal.h"

namespace base {

struct Error {
  std::string message;
};

inline Error err(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}      // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    if (!ok()) fatal("Result::value on an error: " + error());
    return std::get<0>(v_);
  }
  const T& value() const& {
    if (!ok()) fatal("Result::value on an error: " + error());
    return std::get<0>(v_);
  }
  T take() && { return std::move(value()); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const {
    if (ok()) fatal("Result::error on a value");
    return std::get<1>(v_).message;
  }
  Error take_error() && {
    if (ok()) fatal("Result::take_error on a value");
    return std::move(std::get<1>(v_));
  }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : ok_(false), message_(std::move(e.message)) {}  // NOLINT

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& error() const {
    if (ok_) fatal("Result::error on a value");
    return message_;
  }
  Error take_error() && {
    if (ok_) fatal("Result::take_error on a value");
    return Error{std::move(message_)};
  }

 private:
  bool ok_ = true;
  std::string message_;
};

using Status = Result<void>;

}  // namespace base

// Propagates the error of a Result-valued expression (a call, or a Result variable whose value
// the function goes on to use) out of the current function.
#define PELM_TRY(expr)                                                 \
  do {                                                                 \
    auto&& pelm_try_r_ = (expr);                                       \
    if (!pelm_try_r_.ok()) return std::move(pelm_try_r_).take_error(); \
  } while (0)
