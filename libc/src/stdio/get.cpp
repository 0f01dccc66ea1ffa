// Byte input and pushing a byte back.
#include "stdio/file.hpp"

using namespace libc::stdio;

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
