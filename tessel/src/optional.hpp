// A value that may be absent. Taking the value out of an empty one is a panic at the
// caller's location.
#pragma once

#include <new>
#include <source_location>
#include <type_traits>
#include <utility>

#include "panic.hpp"

namespace tessel {

// An empty tag type: returning `none` picks the Optional(None) constructor, so a function can
// report absence without naming T.
struct None {};
inline constexpr None none{};

// Holds the T inside the object, with no heap use. `present_` says whether `value_` is a live
// object, so each path that constructs or destroys the value must keep the flag in step.
template <class T>
class Optional {
 public:
  Optional() : present_(false) {}
  Optional(None) : present_(false) {}
  Optional(const T& value) : present_(true) { new (&value_) T(value); }
  Optional(T&& value) : present_(true) { new (&value_) T(std::move(value)); }
  Optional(const Optional& other) : present_(other.present_) {
    if (present_) new (&value_) T(other.value_);
  }
  // The flag is copied and the source keeps it, so a moved-from Optional still counts as present
  // and holds a moved-from T, which its own destructor ends.
  Optional(Optional&& other) : present_(other.present_) {
    if (present_) new (&value_) T(std::move(other.value_));
  }
  Optional& operator=(const Optional& other) {
    // Without this test, assigning an Optional to itself would destroy the value before copying
    // from it.
    if (this != &other) {
      reset();
      if (other.present_) emplace(other.value_);
    }
    return *this;
  }
  Optional& operator=(Optional&& other) {
    if (this != &other) {
      reset();
      if (other.present_) emplace(std::move(other.value_));
    }
    return *this;
  }
  ~Optional() { reset(); }

  bool has_value() const { return present_; }
  explicit operator bool() const { return present_; }

  T& unwrap(std::source_location where = std::source_location::current()) & {
    if (!present_) panic_empty("called `Optional::unwrap()` on an empty value", where);
    return value_;
  }
  const T& unwrap(std::source_location where = std::source_location::current()) const& {
    if (!present_) panic_empty("called `Optional::unwrap()` on an empty value", where);
    return value_;
  }
  // On a temporary the value is moved out and returned by value, since a reference would dangle
  // once the temporary is gone.
  T unwrap(std::source_location where = std::source_location::current()) && {
    if (!present_) panic_empty("called `Optional::unwrap()` on an empty value", where);
    return std::move(value_);
  }

  T value_or(T fallback) const {
    if (present_) return value_;
    return fallback;
  }

  // Moves the value out (if any) and leaves this empty.
  Optional take() {
    // Moving alone leaves this one marked present, so the reset is what makes it empty.
    Optional out(std::move(*this));
    reset();
    return out;
  }

  template <class... Args>
  T& emplace(Args&&... args) {
    // The old value ends before the new one is built, so `args` must not refer to it.
    reset();
    new (&value_) T(std::forward<Args>(args)...);
    present_ = true;
    return value_;
  }

  void reset() {
    if (present_) {
      value_.~T();
      present_ = false;
    }
  }

  // Unchecked access for code that has just tested has_value().
  T* get() { return present_ ? &value_ : nullptr; }
  const T* get() const { return present_ ? &value_ : nullptr; }

  friend bool operator==(const Optional& a, const Optional& b) {
    if (a.present_ != b.present_) return false;
    // Two empty ones are equal, and `value_` is read only when both are present.
    return !a.present_ || a.value_ == b.value_;
  }

 private:
  // The union stops the compiler from constructing or destroying T by itself; placement new and
  // reset() do that.
  union {
    T value_;
  };
  bool present_;
};

}  // namespace tessel
