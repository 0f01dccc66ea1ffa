// Refilling the read buffer from the descriptor (a terminal goes through the line editor).
#include <errno.h>
#include <unistd.h>

#include "stdio/file.hpp"

namespace libc::stdio {

namespace {

// Without memory for the buffer a file or pipe is read one byte at a time into the
// object's spare byte, slow but complete. The line editor needs room for a whole line,
// so a terminal read fails instead.
bool buffer_for_reading(FILE* f) {
  if (ensure_buffer(f)) return true;
  if (is_terminal(f)) {
    errno = ENOMEM;
    f->err = 1;
    return false;
  }
  f->buf = &f->spare;
  f->buf_size = 1;
  f->owns_buf = 0;
  return true;
}

}  // namespace

int fill(FILE* f) {
  if (!f->can_read) {
    errno = EBADF;
    f->err = 1;
    return -1;
  }
  if (f->is_mem) {
    // Exhausted: the data stays where it is, so positioning can go back into it.
    f->eof = 1;
    return -1;
  }
  if (f->wlen > 0 && flush_out(f) < 0) return -1;
  if (f == stdin && stdout->wlen > 0) flush_out(stdout);
  if (!buffer_for_reading(f)) return -1;
  if (is_terminal(f)) return edit_line(f);
  f->rpos = 0;
  ssize_t n = read(f->fd, f->buf, f->buf_size);
  if (n > 0) {
    f->rlen = static_cast<uint64_t>(n);
    return 0;
  }
  f->rlen = 0;
  if (n == 0) {
    f->eof = 1;
  } else {
    f->err = 1;
  }
  return -1;
}

}  // namespace libc::stdio
