// The memory sink of snprintf and sprintf: stores at most capacity - 1 bytes, so the
// final NUL always has room, and nothing at all with capacity 0.
#pragma once

#include <stddef.h>

#include "printf/format.hpp"

namespace libc::fmt {

class BufferSink {
 public:
  BufferSink(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}

  Sink sink() { return Sink{&BufferSink::put, this}; }
  // Ends the stored text with NUL (when the capacity is above 0).
  void terminate();

 private:
  static void put(void* context, const char* bytes, size_t length);

  char* buffer_;
  size_t capacity_;
  size_t position_ = 0;
};

}  // namespace libc::fmt
