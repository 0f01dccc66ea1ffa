// The stream buffer: allocation, the terminal question, flush-out and drop-in.
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include "stdio/file.hpp"

namespace libc::stdio {

bool ensure_buffer(FILE* f) {
  if (f->buf != nullptr) return true;
  auto* buffer = static_cast<unsigned char*>(malloc(kBufferSize));
  if (buffer == nullptr) return false;
  f->buf = buffer;
  f->buf_size = kBufferSize;
  f->owns_buf = 1;
  return true;
}

bool is_terminal(FILE* f) {
  if (f->is_tty == kNotAsked) {
    // The answer is the stream's business; a "not a terminal" errno is not the caller's.
    int saved = errno;
    f->is_tty = isatty(f->fd);
    errno = saved;
  }
  return f->is_tty == 1;
}

int flush_out(FILE* f) {
  if (f->memory_out != nullptr) return flush_to_memory(f);
  if (f->append && f->wlen > 0) seek_end_for_append(f);
  uint64_t done = 0;
  while (done < f->wlen) {
    ssize_t n = write(f->fd, f->buf + done, f->wlen - done);
    if (n <= 0) {
      f->err = 1;
      f->wlen = 0;
      return -1;
    }
    done += static_cast<uint64_t>(n);
  }
  f->wlen = 0;
  return 0;
}

void drop_in(FILE* f) {
  // A memory stream's buffer is its data, not a copy of anything.
  if (f->is_mem) return;
  if (f->rpos < f->rlen && !is_terminal(f)) {
    // Back to where the program's reading stands, so that the next reader of the
    // descriptor sees the bytes this stream did not hand out.
    int saved = errno;
    lseek(f->fd, -static_cast<off_t>(f->rlen - f->rpos), SEEK_CUR);
    errno = saved;
  }
  f->rpos = f->rlen = 0;
}

}  // namespace libc::stdio
