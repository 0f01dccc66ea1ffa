// Reopening a stream on another file under the same descriptor number.
#include <fcntl.h>
#include <unistd.h>

#include "stdio/file.hpp"

extern "C" FILE* freopen(const char* __restrict path, const char* __restrict mode,
                         FILE* __restrict f) {
  libc::stdio::Mode parsed;
  if (!libc::stdio::parse_mode(mode, &parsed)) return nullptr;
  fflush(f);
  if (path == nullptr) return f;
  int fd = open(path, parsed.flags, 0666);
  if (fd < 0) return nullptr;
  // An open_memstream stream leaves its memory, which the caller keeps as it stands after
  // the flush; from now on the stream writes to the file.
  if (f->memory_out != nullptr) libc::stdio::release_memory_output(f);
  if (dup2(fd, f->fd) >= 0) {
    // When the old descriptor was already closed, the new file may have been given that
    // very number: then there is no extra descriptor to close.
    if (fd != f->fd) close(fd);
  } else {
    f->fd = fd;
  }
  f->wlen = 0;
  f->eof = f->err = 0;
  f->ungot = libc::stdio::kNoByte;
  f->is_tty = libc::stdio::kNotAsked;
  f->rpos = f->rlen = 0;
  // A memory stream becomes a file stream; its buffer serves as the file's buffer.
  f->is_mem = 0;
  f->can_read = parsed.can_read;
  f->can_write = parsed.can_write;
  libc::stdio::set_append(f, parsed);
  return f;
}
