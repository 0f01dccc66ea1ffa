// open_memstream: a write-only stream into a buffer that grows as needed. Every flush
// (and fclose) appends what the stream holds, keeps a NUL after the data, and tells the
// caller the buffer's address and length, which the caller frees after fclose.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "stdio/file.hpp"

struct __libc_memory_output {
  char** where;  // the caller's buffer pointer
  size_t* size;  // the caller's length
  char* data;
  size_t length;  // bytes written, without the NUL after them
  size_t capacity;
};

namespace libc::stdio {

namespace {

constexpr size_t kFirstCapacity = 64;

void tell_caller(const __libc_memory_output* m) {
  *m->where = m->data;
  *m->size = m->length;
}

// Room for `more` bytes and the NUL after them.
bool make_room(__libc_memory_output* m, size_t more) {
  if (more > SIZE_MAX - m->length - 1) return false;
  size_t needed = m->length + more + 1;
  if (needed <= m->capacity) return true;
  size_t capacity = m->capacity;
  while (capacity < needed) capacity = capacity > SIZE_MAX / 2 ? needed : capacity * 2;
  auto* grown = static_cast<char*>(realloc(m->data, capacity));
  if (grown == nullptr) return false;
  m->data = grown;
  m->capacity = capacity;
  return true;
}

}  // namespace

int append_to_memory(FILE* f, const unsigned char* bytes, size_t n) {
  __libc_memory_output* m = f->memory_out;
  if (!make_room(m, n)) {
    f->err = 1;
    errno = ENOMEM;
    return -1;
  }
  memcpy(m->data + m->length, bytes, n);
  m->length += n;
  m->data[m->length] = '\0';
  tell_caller(m);
  return 0;
}

int flush_to_memory(FILE* f) {
  int result = append_to_memory(f, f->buf, f->wlen);
  f->wlen = 0;
  return result;
}

off_t memory_position(const FILE* f) {
  return static_cast<off_t>(f->memory_out->length + f->wlen);
}

void release_memory_output(FILE* f) {
  free(f->memory_out);
  f->memory_out = nullptr;
}

}  // namespace libc::stdio

extern "C" FILE* open_memstream(char** where, size_t* size) {
  if (where == nullptr || size == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  auto* m = static_cast<__libc_memory_output*>(malloc(sizeof(__libc_memory_output)));
  char* data = static_cast<char*>(malloc(libc::stdio::kFirstCapacity));
  FILE* f = m != nullptr && data != nullptr ? libc::stdio::new_stream(-1, false, true) : nullptr;
  if (f == nullptr) {
    free(m);
    free(data);
    errno = ENOMEM;
    return nullptr;
  }
  data[0] = '\0';
  *m = {where, size, data, 0, libc::stdio::kFirstCapacity};
  f->memory_out = m;
  f->buf_mode = libc::stdio::kFullBuffering;
  f->is_tty = 0;
  *where = data;
  *size = 0;
  return f;
}
