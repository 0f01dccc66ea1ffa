// Writing through the stream buffer, or straight to the descriptor when unbuffered.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "stdio/file.hpp"

using namespace libc::stdio;

namespace {

// Unbuffered output: every byte goes to the kernel before the call returns.
size_t write_direct(FILE* f, const unsigned char* p, size_t total, size_t count) {
  if (f->memory_out != nullptr) return append_to_memory(f, p, total) == 0 ? count : 0;
  if (f->append) seek_end_for_append(f);
  size_t done = 0;
  while (done < total) {
    ssize_t n = write(f->fd, p + done, total - done);
    if (n <= 0) {
      f->err = 1;
      return 0;
    }
    done += static_cast<size_t>(n);
  }
  return count;
}

}  // namespace

extern "C" size_t fwrite(const void* __restrict data, size_t size, size_t count,
                         FILE* __restrict f) {
  size_t total;
  if (!transfer_size(f, size, count, &total) || total == 0) return 0;
  if (!f->can_write) {
    errno = EBADF;
    f->err = 1;
    return 0;
  }
  if (f->rpos < f->rlen) drop_in(f);
  if (f->buf_mode == kNotSettled) {
    f->buf_mode = is_terminal(f) ? kLineBuffering : kFullBuffering;
  }
  const auto* p = static_cast<const unsigned char*>(data);
  if (f->buf_mode == kUnbuffered || !ensure_buffer(f)) return write_direct(f, p, total, count);

  size_t copied = 0;
  while (copied < total) {
    size_t piece = f->buf_size - f->wlen;
    if (piece > total - copied) piece = total - copied;
    memcpy(f->buf + f->wlen, p + copied, piece);
    f->wlen += piece;
    copied += piece;
    if (f->wlen == f->buf_size) {
      // This call's bytes among the pending ones are dropped with them when the flush
      // fails; only the bytes that reached the kernel before count as accepted.
      size_t pending_of_call = f->wlen < copied ? f->wlen : copied;
      if (flush_out(f) < 0) return (copied - pending_of_call) / size;
    }
  }
  if (f->buf_mode == kLineBuffering && memchr(p, '\n', total) != nullptr && f->wlen > 0 &&
      flush_out(f) < 0) {
    return 0;
  }
  return count;
}
