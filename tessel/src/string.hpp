// A growable text on the heap.
#pragma once

#include <cstddef>
#include <source_location>
#include <string_view>
#include <type_traits>

#include "slice.hpp"
#include "syscall.hpp"
#include "vec.hpp"

namespace tessel {

// Text kept as a Vec of chars, with no terminating zero added, so data() must be used together
// with size().
class String {
 public:
  String() = default;
  String(std::string_view text) { append(text); }

  std::size_t size() const { return chars_.size(); }
  bool empty() const { return chars_.empty(); }
  const char* data() const { return chars_.data(); }
  std::string_view view() const { return std::string_view(chars_.data(), chars_.size()); }
  // The view points into this String's storage, so it must not be used after the String is changed
  // or destroyed.
  operator std::string_view() const { return view(); }
  Bytes bytes() const { return as_bytes(view()); }

  char operator[](Index i) const { return chars_[i]; }

  void push(char c) { chars_.push(c); }
  void append(std::string_view text) { chars_.extend(Slice<const char>(text.data(), text.size())); }
  void clear() { chars_.clear(); }
  void truncate(std::size_t count) { chars_.truncate(count); }

  // Appends each piece as FdWriter would print it.
  template <class... Pieces>
  String& format(const Pieces&... pieces) {
    (add(pieces), ...);
    // Returning the String lets calls be chained; the pieces are appended after the existing text,
    // in argument order.
    return *this;
  }

  Result<void> write_to(FdWriter& out) const { return out.put(view()); }

  friend bool operator==(const String& a, const String& b) { return a.view() == b.view(); }
  friend bool operator==(const String& a, std::string_view b) { return a.view() == b; }
  // Compares bytes, with a prefix before the longer text, so "ab" comes before "abc". This
  // operator is all that Map asks of a key for its ordering.
  friend bool operator<(const String& a, const String& b) { return a.view() < b.view(); }

 private:
  void add(std::string_view text) { append(text); }
  void add(const char* text) { append(text); }
  void add(char c) { push(c); }
  void add(const String& text) { append(text.view()); }
  void add(const Errno& error) { append(error.message()); }
  void add(Hex hex) {
    char buffer[17];
    append(format_hex(hex.value, hex.digits, buffer));
  }
  template <class N>
  requires(std::is_integral_v<N> && !std::is_same_v<N, char> &&
           !std::is_same_v<N, bool>) void add(N number) {
    // The largest 64-bit number has 20 digits, which leaves one place for a sign.
    char buffer[21];
    if constexpr (std::is_signed_v<N>) {
      std::uint64_t magnitude = static_cast<std::uint64_t>(static_cast<std::int64_t>(number));
      // Negating in unsigned arithmetic also works for the smallest value, where signed negation
      // would overflow: -5 becomes 2^64 - 5, and 0 minus that wraps to 5.
      if (number < 0) magnitude = 0 - magnitude;
      append(format_decimal(magnitude, number < 0, buffer));
    } else {
      append(format_decimal(number, false, buffer));
    }
  }

  Vec<char> chars_;
};

}  // namespace tessel
