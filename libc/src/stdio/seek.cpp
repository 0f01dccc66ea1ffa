// Positioning: fseek, fseeko, fsetpos and rewind.
#include <errno.h>
#include <unistd.h>

#include "stdio/file.hpp"

using namespace libc::stdio;

namespace {

// A memory stream moves inside its data, which stays: [0, size] is the whole range.
int seek_memory(FILE* f, off_t offset, int whence) {
  off_t base;
  if (whence == SEEK_SET) {
    base = 0;
  } else if (whence == SEEK_CUR) {
    base = static_cast<off_t>(f->rpos) - (f->ungot != kNoByte ? 1 : 0);
  } else if (whence == SEEK_END) {
    base = static_cast<off_t>(f->buf_size);
  } else {
    errno = EINVAL;
    return -1;
  }
  off_t target;
  if (__builtin_add_overflow(base, offset, &target) || target < 0 ||
      static_cast<uint64_t>(target) > f->buf_size) {
    errno = EINVAL;
    return -1;
  }
  f->ungot = kNoByte;
  f->rpos = static_cast<uint64_t>(target);
  f->rlen = f->buf_size;
  f->eof = 0;
  return 0;
}

}  // namespace

extern "C" {

int fseeko(FILE* f, off_t offset, int whence) {
  if (f->is_mem) return seek_memory(f, offset, whence);
  if (f->wlen > 0 && flush_out(f) < 0) return -1;
  if (whence == SEEK_CUR) {
    // The kernel's offset is ahead of the program by the unread bytes and a pushed one.
    offset += static_cast<off_t>(f->rpos) - static_cast<off_t>(f->rlen);
    if (f->ungot != kNoByte) offset -= 1;
  }
  // A refused seek leaves the kernel's offset alone, so the buffered input and a pushed
  // back byte stay as well: the program goes on reading where it stood.
  if (lseek(f->fd, offset, whence) < 0) return -1;
  f->ungot = kNoByte;
  f->rpos = f->rlen = 0;
  f->eof = 0;
  return 0;
}

int fseek(FILE* f, long offset, int whence) {
  return fseeko(f, offset, whence);
}

int fsetpos(FILE* f, const fpos_t* pos) {
  return fseeko(f, pos->__pos, SEEK_SET);
}

void rewind(FILE* f) {
  if (f->is_mem) {
    seek_memory(f, 0, SEEK_SET);
    f->err = 0;
    return;
  }
  if (f->wlen > 0 && flush_out(f) < 0) {
    f->err = 0;
    return;
  }
  if (lseek(f->fd, 0, SEEK_SET) >= 0) {
    f->ungot = kNoByte;
    f->rpos = f->rlen = 0;
    f->eof = 0;
  }
  f->err = 0;
}

}  // extern "C"
