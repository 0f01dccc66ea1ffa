// The three standard streams and the list of opened streams.
#include <stdlib.h>

#include "stdio/file.hpp"

namespace libc::stdio {

namespace {

unsigned char stdin_buffer[kBufferSize];
unsigned char stdout_buffer[kBufferSize];

// Being constexpr, it lets the objects below be filled in at compile time. A null buffer gets size
// 0, and owns_buf stays 0, so setvbuf won't pass the static arrays to free.
constexpr __libc_file standard_stream(int fd, bool can_read, int buf_mode, unsigned char* buffer) {
  __libc_file f{};
  f.fd = fd;
  f.can_read = can_read;
  f.can_write = !can_read;
  f.buf_mode = buf_mode;
  f.buf = buffer;
  f.buf_size = buffer != nullptr ? kBufferSize : 0;
  f.ungot = kNoByte;
  f.is_tty = kNotAsked;
  return f;
}

// Static objects, so that the standard streams work before and without the heap.
constinit __libc_file stdin_file = standard_stream(0, true, kLineBuffering, stdin_buffer);
constinit __libc_file stdout_file = standard_stream(1, false, kNotSettled, stdout_buffer);
constinit __libc_file stderr_file = standard_stream(2, false, kUnbuffered, nullptr);

}  // namespace

// Newest first; the standard streams are not linked in.
FILE* open_list = nullptr;

// calloc leaves buf, memory_out and pid at zero, which pclose, for one, reads as no child. On
// failure the list is unchanged and fd stays open, still the caller's to close.
FILE* new_stream(int fd, bool can_read, bool can_write) {
  FILE* f = static_cast<FILE*>(calloc(1, sizeof(FILE)));
  if (f == nullptr) return nullptr;
  f->fd = fd;
  f->can_read = can_read;
  f->can_write = can_write;
  f->buf_mode = kNotSettled;
  f->ungot = kNoByte;
  f->is_tty = kNotAsked;
  f->next = open_list;
  open_list = f;
  return f;
}

void discard_stream(FILE* f) {
  // link addresses the pointer that leads to each stream, so removing the head needs no special
  // case.
  for (FILE** link = &open_list; *link != nullptr; link = &(*link)->next) {
    if (*link == f) {
      *link = f->next;
      break;
    }
  }
  free(f);
}

// Compares with the objects themselves, because the variables stdin, stdout and stderr can be
// reassigned.
bool is_standard(const FILE* f) {
  return f == &stdin_file || f == &stdout_file || f == &stderr_file;
}

}  // namespace libc::stdio

extern "C" {
FILE* stdin = &libc::stdio::stdin_file;
FILE* stdout = &libc::stdio::stdout_file;
FILE* stderr = &libc::stdio::stderr_file;
}
