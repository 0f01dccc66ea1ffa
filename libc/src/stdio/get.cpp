// Byte input and pushing a byte back.
#include "stdio/file.hpp"

using namespace libc::stdio;

// Out of line, so that the common case needs no stack frame.
[[gnu::noinline]] int libc::stdio::next_byte_slow(FILE* f) {
  if (f->ungot != kNoByte) {
    int c = f->ungot;
    f->ungot = kNoByte;
    return c;
  }
  if (f->rpos == f->rlen && fill(f) < 0) return -1;
  return f->buf[f->rpos++];
}

extern "C" {

int fgetc(FILE* f) {
  return next_byte(f);
}

int getc(FILE* f) {
  return next_byte(f);
}

int getchar(void) {
  return next_byte(stdin);
}

int ungetc(int c, FILE* f) {
  if (c == EOF) return EOF;
  unsigned char byte = static_cast<unsigned char>(c);
  // Into the buffer just before the read position when there is room; a memory stream's
  // buffer is its data, so there the byte waits in `ungot` instead.
  if (f->rpos > 0 && f->ungot == kNoByte && !f->is_mem) {
    f->buf[--f->rpos] = byte;
  } else {
    f->ungot = byte;
  }
  f->eof = 0;
  return byte;
}

}  // extern "C"
