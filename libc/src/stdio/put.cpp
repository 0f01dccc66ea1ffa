// Byte and string output on top of fwrite.
#include <string.h>

#include "stdio/file.hpp"

namespace {

// Kept out of line so that the common case needs no stack frame.
[[gnu::noinline]] int put_through_fwrite(unsigned char byte, FILE* f) {
  return fwrite(&byte, 1, 1, f) == 1 ? byte : EOF;
}

}  // namespace

extern "C" {

int fputc(int c, FILE* f) {
  unsigned char byte = static_cast<unsigned char>(c);
  // The common case, exactly as fwrite would handle it: room in a settled buffer, no
  // input to give back, and no flush due (the buffer does not fill, and in line mode
  // the byte is no newline).
  bool room = f->wlen + 1 < f->buf_size && f->rpos >= f->rlen && f->buf != nullptr;
  bool no_flush = f->buf_mode == libc::stdio::kFullBuffering ||
                  (f->buf_mode == libc::stdio::kLineBuffering && byte != '\n');
  if (room && no_flush && f->can_write) {
    f->buf[f->wlen++] = byte;
    return byte;
  }
  return put_through_fwrite(byte, f);
}

int putc(int c, FILE* f) {
  return fputc(c, f);
}

int putchar(int c) {
  return fputc(c, stdout);
}

int fputs(const char* __restrict s, FILE* __restrict f) {
  size_t n = strlen(s);
  return fwrite(s, 1, n, f) == n ? 0 : EOF;
}

int puts(const char* s) {
  if (fputs(s, stdout) != 0 || fputc('\n', stdout) == EOF) return EOF;
  return 0;
}

}  // extern "C"
