// Closing a stream. A standard stream keeps its object, with descriptor -1.
#include <stdlib.h>
#include <unistd.h>

#include "stdio/file.hpp"

extern "C" int fclose(FILE* f) {
  int result = 0;
  if (!f->is_mem) {
    if (fflush(f) != 0) result = -1;
    if (f->memory_out != nullptr) {
      libc::stdio::release_memory_output(f);
    } else if (close(f->fd) < 0) {
      result = -1;
    }
  }
  if (f->owns_buf) {
    free(f->buf);
    // A standard stream outlives this call: it must not keep the freed buffer.
    f->buf = nullptr;
    f->buf_size = 0;
    f->owns_buf = 0;
  }
  if (libc::stdio::is_standard(f)) {
    f->fd = -1;
  } else {
    libc::stdio::discard_stream(f);
  }
  return result;
}
