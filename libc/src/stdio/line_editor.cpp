// Reading a terminal: the library edits the line itself. Bytes are read one at a time
// and echoed to descriptor 1; the program gets the line only once it is complete.
#include <unistd.h>

#include "stdio/file.hpp"

namespace libc::stdio {

namespace {

constexpr int kEnd = -1;    // end of input
constexpr int kError = -2;  // the read failed

constexpr unsigned char kEndOfText = 0x04;  // Ctrl-D
constexpr unsigned char kBackspace = 0x08;
constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kDelete = 0x7F;

int read_byte(int fd) {
  unsigned char c;
  ssize_t n = read(fd, &c, 1);
  if (n < 0) return kError;
  return n == 0 ? kEnd : c;
}

void echo(const void* bytes, size_t n) {
  (void)!write(1, bytes, n);
}

bool is_stored(int c) {
  return c == '\t' || (c >= 0x20 && c != kDelete);
}

bool is_continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

}  // namespace

int edit_line(FILE* f) {
  if (stdout->wlen > 0) flush_out(stdout);
  uint64_t n = 0;
  for (;;) {
    int c = read_byte(f->fd);
    if (c == kEscape) {
      // ESC x and ESC [ x are key sequences (arrows and the like): all of it disappears.
      c = read_byte(f->fd);
      if (c == '[') c = read_byte(f->fd);
      if (c >= 0) continue;
    }
    if (c == kError) {
      f->err = 1;
      f->rpos = f->rlen = 0;
      return -1;
    }
    if (c == kEnd || c == kEndOfText) {
      f->rpos = 0;
      f->rlen = n;
      if (n > 0) return 0;
      f->eof = 1;
      return -1;
    }
    if (c == '\n' || c == '\r') {
      echo("\n", 1);
      f->buf[n++] = '\n';
      f->rpos = 0;
      f->rlen = n;
      return 0;
    }
    if (c == kBackspace || c == kDelete) {
      if (n > 0) {
        // One whole UTF-8 character: its lead byte and every continuation byte.
        --n;
        while (n > 0 && is_continuation(f->buf[n])) --n;
        echo("\b \b", 3);
      }
    } else if (is_stored(c) && n + 1 < f->buf_size) {
      f->buf[n++] = static_cast<unsigned char>(c);
      echo(&f->buf[n - 1], 1);
    }
  }
}

}  // namespace libc::stdio
