// A value or the error that prevented it. Taking the value out of a failed result is a
// panic at the caller's location.
#pragma once

#include <new>
#include <source_location>
#include <type_traits>
#include <utility>

#include "panic.hpp"

namespace tessel {

// A declaration is enough here, because the default argument and error_text only name the type.
// Errno must be complete where a Result using it is instantiated.
class Errno;

// Text of an error for the failed-unwrap panic; found by argument-dependent lookup.
std::string_view error_text(const Errno& error);

// Exactly one union member is alive at any time, and `ok_` says which. The constructors are
// implicit, so a function can return either a value or an error directly; T and E must therefore
// be different types.
template <class T, class E = Errno>
class [[nodiscard]] Result {
 public:
  Result(const T& value) : ok_(true) { new (&value_) T(value); }
  Result(T&& value) : ok_(true) { new (&value_) T(std::move(value)); }
  Result(const E& error) : ok_(false) { new (&error_) E(error); }
  Result(const Result& other) : ok_(other.ok_) {
    if (ok_) {
      new (&value_) T(other.value_);
    } else {
      new (&error_) E(other.error_);
    }
  }
  // The source keeps its flag and a moved-from value, so its destructor still has the right member
  // to end. Errors are copied, not moved.
  Result(Result&& other) : ok_(other.ok_) {
    if (ok_) {
      new (&value_) T(std::move(other.value_));
    } else {
      new (&error_) E(other.error_);
    }
  }
  // `other` is taken by value and is thus a separate object, so destroying the current member
  // first does no harm even in a self-assignment.
  Result& operator=(Result other) {
    destroy();
    ok_ = other.ok_;
    if (ok_) {
      new (&value_) T(std::move(other.value_));
    } else {
      new (&error_) E(other.error_);
    }
    return *this;
  }
  ~Result() { destroy(); }

  bool is_ok() const { return ok_; }
  explicit operator bool() const { return ok_; }

  // The value; taking it from a failed result is a panic at the caller.
  T& value(std::source_location where = std::source_location::current()) & {
    if (!ok_) panic_failed_result(error_text(error_), where);
    return value_;
  }
  const T& value(std::source_location where = std::source_location::current()) const& {
    if (!ok_) panic_failed_result(error_text(error_), where);
    return value_;
  }
  // Moves the value out but leaves `ok_` set, so a second call would return a moved-from T rather
  // than panic. Use value() to look without taking.
  T unwrap(std::source_location where = std::source_location::current()) {
    if (!ok_) panic_failed_result(error_text(error_), where);
    return std::move(value_);
  }
  // The mirror of value(): asking a success for its error is a panic too, because `error_` is not
  // alive then.
  const E& error(std::source_location where = std::source_location::current()) const {
    if (ok_) panic_empty("called `Result::error()` on a success", where);
    return error_;
  }

  T value_or(T fallback) const {
    if (ok_) return value_;
    return fallback;
  }

 private:
  // Leaves `ok_` as it was, so a caller other than the destructor must build a new member straight
  // away.
  void destroy() {
    if (ok_) {
      value_.~T();
    } else {
      error_.~E();
    }
  }

  union {
    T value_;
    E error_;
  };
  bool ok_;
};

// Success without a value.
struct Ok {};
inline constexpr Ok ok{};

// With no value to store, the union holds a live object only on failure; a success has nothing to
// construct or destroy.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result(Ok) : ok_(true) {}
  Result(const E& error) : ok_(false) { new (&error_) E(error); }
  Result(const Result& other) : ok_(other.ok_) {
    if (!ok_) new (&error_) E(other.error_);
  }
  Result& operator=(const Result& other) {
    // This assignment takes a reference, so it needs the self-check: destroy() would otherwise end
    // the very error about to be copied.
    if (this != &other) {
      destroy();
      ok_ = other.ok_;
      if (!ok_) new (&error_) E(other.error_);
    }
    return *this;
  }
  ~Result() { destroy(); }

  bool is_ok() const { return ok_; }
  explicit operator bool() const { return ok_; }

  void unwrap(std::source_location where = std::source_location::current()) const {
    if (!ok_) panic_failed_result(error_text(error_), where);
  }
  const E& error(std::source_location where = std::source_location::current()) const {
    if (ok_) panic_empty("called `Result::error()` on a success", where);
    return error_;
  }

 private:
  void destroy() {
    if (!ok_) error_.~E();
  }

  bool ok_;
  union {
    E error_;
  };
};

}  // namespace tessel
