// The descriptor entry points: dprintf, vdprintf. Unbuffered: the output is written
// before the call returns, gathered into as few writes as its size allows.
#include <bits/printf.h>
#include <stdarg.h>
#include <stddef.h>
#include <unistd.h>

#include "printf/count_result.hpp"
#include "printf/format.hpp"
#include "printf/staged_sink.hpp"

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
  libc::fmt::StagedSink staged(libc::Sink{put_descriptor, &fd});
  uint64_t count = libc::format(staged.sink(), fmt, ap);
  staged.finish();
  return libc::fmt::count_result(count);
}

int dprintf(int fd, const char* __restrict fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int result = vdprintf(fd, fmt, ap);
  va_end(ap);
  return result;
}

}  // extern "C"
