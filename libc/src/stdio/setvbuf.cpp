// Choosing a stream's buffering and buffer.
#include <stdlib.h>

#include "stdio/file.hpp"

using namespace libc::stdio;

namespace {

// Pending output goes out and buffered input back before the buffer is replaced.
void release_buffer(FILE* f) {
  fflush(f);
  if (f->owns_buf) free(f->buf);
  f->buf = nullptr;
  f->buf_size = 0;
  f->owns_buf = 0;
}

}  // namespace

extern "C" {

int setvbuf(FILE* __restrict f, char* __restrict b, int mode, size_t size) {
  // A memory stream's buffer is its data; there is nothing to choose.
  if (f->is_mem) return 0;
  release_buffer(f);
  f->buf_mode = mode;
  if (mode == kUnbuffered) return 0;
  if (b != nullptr && size > 0) {
    f->buf = reinterpret_cast<unsigned char*>(b);
    f->buf_size = size;
    return 0;
  }
  if (size == 0) size = kBufferSize;
  f->buf = static_cast<unsigned char*>(malloc(size));
  if (f->buf != nullptr) {
    f->buf_size = size;
    f->owns_buf = 1;
  }
  return 0;
}

void setbuf(FILE* __restrict f, char* __restrict b) {
  if (f->is_mem) return;
  release_buffer(f);
  if (b == nullptr) {
    f->buf_mode = kUnbuffered;
    return;
  }
  f->buf_mode = kFullBuffering;
  f->buf = reinterpret_cast<unsigned char*>(b);
  f->buf_size = BUFSIZ;
}

}  // extern "C"
