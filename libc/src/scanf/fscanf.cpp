// fscanf, scanf and their va_list forms: the scanf engine reading the stream itself.
// Only what the format matches is consumed; the one character read to see that an item
// had ended goes back to the stream, so the next reader finds it.
#include <bits/scanf.h>
#include <stdarg.h>
#include <stdio.h>

#include "scanf/scan_engine.hpp"

namespace {

class StreamSource {
 public:
  explicit StreamSource(FILE* f) : stream_(f) {}
  StreamSource(const StreamSource&) = delete;
  StreamSource& operator=(const StreamSource&) = delete;
  // The shown character that was not taken returns to the stream.
  ~StreamSource() {
    if (ahead_ >= 0) ungetc(ahead_, stream_);
  }

  // Once the input has ended, this call reads no further (a terminal would wait again).
  int peek() {
    if (ahead_ < 0 && !ended_) {
      ahead_ = fgetc(stream_);
      ended_ = ahead_ < 0;
    }
    return ahead_;
  }
  void take() {
    ahead_ = -1;
    ++consumed_;
  }
  uint64_t consumed() const { return consumed_; }

 private:
  FILE* stream_;
  int ahead_ = -1;
  bool ended_ = false;
  uint64_t consumed_ = 0;
};

int scan_stream(FILE* stream, const char* format, va_list ap) {
  StreamSource source(stream);
  libc::scan::Scanner<StreamSource> scanner(source, ap);
  return scanner.run(format);
}

}  // namespace

extern "C" {

int fscanf(FILE* __restrict stream, const char* __restrict format, ...) {
  va_list ap;
  va_start(ap, format);
  int result = scan_stream(stream, format, ap);
  va_end(ap);
  return result;
}

int vfscanf(FILE* __restrict stream, const char* __restrict format, va_list ap) {
  return scan_stream(stream, format, ap);
}

int vscanf(const char* __restrict format, va_list ap) {
  return scan_stream(stdin, format, ap);
}

int scanf(const char* __restrict format, ...) {
  va_list ap;
  va_start(ap, format);
  int result = scan_stream(stdin, format, ap);
  va_end(ap);
  return result;
}

}  // extern "C"
