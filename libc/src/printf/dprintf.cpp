// The descriptor entry points: dprintf, vdprintf. Every piece goes out with its own
// write, unbuffered.
#include <bits/printf.h>
#include <stdarg.h>
#include <stddef.h>
#include <unistd.h>

#include "printf/count_result.hpp"
#include "printf/format.hpp"

namespace {

// A short write (a pipe that takes part of a piece) goes on with the rest; an error ends
// the piece. Errors are not reported: the result counts what was formatted.
void put_descriptor(void* context, const char* bytes, size_t length) {
  int fd = *static_cast<int*>(context);
  while (length > 0) {
    ssize_t n = write(fd, bytes, length);
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
}

}  // namespace

extern "C" {

int vdprintf(int fd, const char* __restrict fmt, va_list ap) {
  libc::Sink sink{put_descriptor, &fd};
  return libc::fmt::count_result(libc::format(sink, fmt, ap));
}

int dprintf(int fd, const char* __restrict fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int result = vdprintf(fd, fmt, ap);
  va_end(ap);
  return result;
}

}  // extern "C"
