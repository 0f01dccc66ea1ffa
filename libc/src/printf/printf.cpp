// The stream entry points: printf, vprintf, fprintf, vfprintf. The pieces go to the
// stream with fwrite, gathered first so that an unbuffered stream gets one write per
// call where the size allows; the stream layer buffers and records write errors.
#include <bits/printf.h>
#include <stdarg.h>
#include <stddef.h>

#include "printf/count_result.hpp"
#include "printf/format.hpp"
#include "printf/staged_sink.hpp"
#include "printf/stream_sink.hpp"

namespace {

void put_stream(void* context, const char* bytes, size_t length) {
  fwrite(bytes, 1, length, static_cast<FILE*>(context));
}

}  // namespace

extern "C" {

int vfprintf(FILE* __restrict stream, const char* __restrict fmt, va_list ap) {
  libc::fmt::StagedSink staged(libc::Sink{put_stream, stream});
  uint64_t count = libc::format(staged.sink(), fmt, ap);
  staged.finish();
  return libc::fmt::count_result(count);
}

int fprintf(FILE* __restrict stream, const char* __restrict fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int result = vfprintf(stream, fmt, ap);
  va_end(ap);
  return result;
}

int vprintf(const char* __restrict fmt, va_list ap) {
  return vfprintf(stdout, fmt, ap);
}

int printf(const char* __restrict fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int result = vfprintf(stdout, fmt, ap);
  va_end(ap);
  return result;
}

}  // extern "C"
