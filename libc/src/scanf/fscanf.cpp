// fscanf, scanf and their va_list forms: each call reads one line (at most 1023 characters) and
// converts from it alone; whatever the format leaves of the line is gone.
#include <bits/scanf.h>
#include <stdarg.h>

#include "scanf/stream_source.hpp"

namespace {

constexpr int kLineSize = 1024;

int scan_line(FILE* stream, const char* format, va_list ap) {
  char line[kLineSize];
  if (fgets(line, kLineSize, stream) == nullptr) return -1;
  return vsscanf(line, format, ap);
}

}  // namespace

extern "C" {

int fscanf(FILE* __restrict stream, const char* __restrict format, ...) {
  va_list ap;
  va_start(ap, format);
  int result = scan_line(stream, format, ap);
  va_end(ap);
  return result;
}

int vfscanf(FILE* __restrict stream, const char* __restrict format, va_list ap) {
  return scan_line(stream, format, ap);
}

int vscanf(const char* __restrict format, va_list ap) {
  return scan_line(stdin, format, ap);
}

int scanf(const char* __restrict format, ...) {
  va_list ap;
  va_start(ap, format);
  int result = scan_line(stdin, format, ap);
  va_end(ap);
  return result;
}

}  // extern "C"
