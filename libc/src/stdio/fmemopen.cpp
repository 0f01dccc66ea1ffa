// Read-only memory streams over a private copy of the caller's bytes.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "stdio/file.hpp"

extern "C" FILE* fmemopen(void* __restrict data, size_t size, const char* __restrict mode) {
  if (mode[0] != 'r' || strchr(mode, '+') != nullptr) {
    errno = ENOSYS;
    return nullptr;
  }
  // malloc(0) may return NULL, which would look like a lack of memory.
  auto* copy = static_cast<unsigned char*>(malloc(size > 0 ? size : 1));
  if (copy == nullptr) return nullptr;
  FILE* f = libc::stdio::new_stream(-1, true, false);
  if (f == nullptr) {
    free(copy);
    return nullptr;
  }
  if (data != nullptr) {
    memcpy(copy, data, size);
  } else {
    memset(copy, 0, size);
  }
  f->buf = copy;
  // With rlen at size, all the data counts as already buffered, so reads never need the descriptor
  // -1.
  f->buf_size = f->rlen = size;
  // Hands the copy to the stream; fclose frees it.
  f->owns_buf = 1;
  f->is_mem = 1;
  f->is_tty = 0;
  return f;
}
