// The memory entry points: snprintf, vsnprintf, sprintf, vsprintf.
#include <bits/printf.h>
#include <stdarg.h>
#include <stddef.h>

#include "printf/buffer_sink.hpp"
#include "printf/count_result.hpp"
#include "printf/format.hpp"

namespace {

// sprintf's buffer has no stated size: take the largest one an object can have.
constexpr size_t kUnboundedCapacity = 0x7fffffffffffffffUL;

int format_to_buffer(char* s, size_t capacity, const char* fmt, va_list ap) {
  libc::fmt::BufferSink buffer(s, capacity);
  uint64_t count = libc::format(buffer.sink(), fmt, ap);
  buffer.terminate();
  return libc::fmt::count_result(count);
}

}  // namespace

extern "C" {

int vsnprintf(char* __restrict s, size_t n, const char* __restrict fmt, va_list ap) {
  return format_to_buffer(s, n, fmt, ap);
}

int snprintf(char* __restrict s, size_t n, const char* __restrict fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int result = format_to_buffer(s, n, fmt, ap);
  va_end(ap);
  return result;
}

int vsprintf(char* __restrict s, const char* __restrict fmt, va_list ap) {
  return format_to_buffer(s, kUnboundedCapacity, fmt, ap);
}

int sprintf(char* __restrict s, const char* __restrict fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int result = format_to_buffer(s, kUnboundedCapacity, fmt, ap);
  va_end(ap);
  return result;
}

}  // extern "C"
