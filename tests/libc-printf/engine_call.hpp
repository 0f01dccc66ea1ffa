// Calls into the formatting engine compiled for the host, and into the host's own
// snprintf, each returning the whole text.
#pragma once

#include <stdarg.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "printf/buffer_sink.hpp"
#include "printf/format.hpp"

namespace printf_test {

inline void append_piece(void* context, const char* bytes, size_t length) {
  static_cast<std::string*>(context)->append(bytes, length);
}

// The engine's whole output and its count.
struct Formatted {
  std::string text;
  uint64_t count;
};

inline Formatted vformat_engine(const char* fmt, va_list ap) {
  Formatted result;
  libc::Sink sink{append_piece, &result.text};
  result.count = libc::format(sink, fmt, ap);
  return result;
}

inline Formatted format_engine(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Formatted result = vformat_engine(fmt, ap);
  va_end(ap);
  return result;
}

// The engine's text; the count must agree with it.
inline std::string engine(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Formatted result = vformat_engine(fmt, ap);
  va_end(ap);
  if (result.count != result.text.size()) return "<count " + std::to_string(result.count) + ">";
  return result.text;
}

// The engine into a bounded buffer, as snprintf does; returns the full count.
inline uint64_t engine_bounded(char* buffer, size_t capacity, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  libc::fmt::BufferSink sink(buffer, capacity);
  uint64_t count = libc::format(sink.sink(), fmt, ap);
  sink.terminate();
  va_end(ap);
  return count;
}

// The host C library's text for the same call.
inline std::string reference(const char* fmt, ...) {
  std::vector<char> buffer(16384);
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  va_copy(again, ap);
  int n = vsnprintf(buffer.data(), buffer.size(), fmt, ap);
  if (n >= 0 && static_cast<size_t>(n) >= buffer.size()) {
    buffer.resize(n + 1);
    vsnprintf(buffer.data(), buffer.size(), fmt, again);
  }
  va_end(again);
  va_end(ap);
  if (n < 0) return "<error>";
  return std::string(buffer.data(), n);
}

}  // namespace printf_test
