// The formatting engine of the printf family: it walks a format string and hands every
// piece of output to a sink. It makes no system calls and allocates nothing, so the same
// source also builds into host unit tests.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

namespace libc {

// Where formatted output goes: a function that takes each piece, plus its context.
struct Sink {
  void (*put)(void* context, const char* bytes, size_t length);
  void* context;
};

// Formats `fmt` with the arguments in `ap` into `sink` and returns the number of bytes
// handed to it. The count is 64-bit; what a count beyond INT_MAX means is the caller's
// business.
uint64_t format(const Sink& sink, const char* fmt, va_list ap);

}  // namespace libc
