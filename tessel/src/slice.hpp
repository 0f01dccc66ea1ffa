// Bounds-checked views of contiguous elements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string_view>
#include <type_traits>

#include "panic.hpp"

namespace tessel {

// An element index that remembers where it was written, so that a failed bounds check
// reports the caller's line rather than the container's.
struct Index {
  std::size_t value;
  std::source_location where;

  constexpr Index(std::size_t v, std::source_location w = std::source_location::current()) noexcept
      : value(v), where(w) {}
};

// A pointer and a length; indexing and sub-slicing are checked.
template <class T>
class Slice {
 public:
  constexpr Slice() = default;
  constexpr Slice(T* data, std::size_t len) : data_(data), len_(len) {}
  template <std::size_t N>
  constexpr Slice(T (&array)[N]) : data_(array), len_(N) {}
  // A view of mutable elements can be read through a view of const ones.
  template <class U>
  requires(std::is_same_v<const U, T> && !std::is_same_v<U, T>) constexpr Slice(Slice<U> other)
      : data_(other.data()), len_(other.size()) {}

  constexpr T* data() const { return data_; }
  constexpr std::size_t size() const { return len_; }
  constexpr bool empty() const { return len_ == 0; }
  constexpr T* begin() const { return data_; }
  constexpr T* end() const { return data_ + len_; }

  T& operator[](Index i) const {
    if (i.value >= len_) panic_index(i.value, len_, i.where);
    return data_[i.value];
  }

  // Elements [from, to).
  Slice sub(std::size_t from, std::size_t to,
            std::source_location where = std::source_location::current()) const {
    if (from > to || to > len_) panic_range(from, to, len_, where);
    return Slice(data_ + from, to - from);
  }
  Slice from(std::size_t start,
             std::source_location where = std::source_location::current()) const {
    return sub(start, len_, where);
  }
  Slice first(std::size_t count,
              std::source_location where = std::source_location::current()) const {
    return sub(0, count, where);
  }

 private:
  T* data_ = nullptr;
  std::size_t len_ = 0;
};

using Bytes = Slice<const std::uint8_t>;
using MutBytes = Slice<std::uint8_t>;

inline Bytes as_bytes(std::string_view text) {
  return Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}
inline std::string_view as_text(Bytes bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline bool equal(Bytes a, Bytes b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a.data()[i] != b.data()[i]) return false;
  }
  return true;
}

}  // namespace tessel
