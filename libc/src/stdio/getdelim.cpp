// Reading one delimited record into a growing heap buffer.
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

#include "stdio/file.hpp"

namespace {

constexpr size_t kFirstSize = 128;

// Doubles the caller's buffer; false (errno ENOMEM) when that is not possible.
bool grow(char** lineptr, size_t* n) {
  if (*n > SIZE_MAX / 2) {
    errno = ENOMEM;
    return false;
  }
  char* bigger = static_cast<char*>(realloc(*lineptr, *n * 2));
  if (bigger == nullptr) return false;
  *lineptr = bigger;
  *n *= 2;
  return true;
}

}  // namespace

extern "C" {

ssize_t getdelim(char** __restrict lineptr, size_t* __restrict n, int delim, FILE* __restrict f) {
  if (lineptr == nullptr || n == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (*lineptr == nullptr || *n == 0) {
    // realloc, so that a caller's heap buffer announced with size 0 is not lost.
    char* first = static_cast<char*>(realloc(*lineptr, kFirstSize));
    if (first == nullptr) return -1;
    *lineptr = first;
    *n = kFirstSize;
  }
  size_t length = 0;
  for (;;) {
    int c = libc::stdio::next_byte(f);
    if (c < 0) break;
    if (*n < length + 2 && !grow(lineptr, n)) return -1;
    (*lineptr)[length++] = static_cast<char>(c);
    if (c == static_cast<unsigned char>(delim)) break;
  }
  if (length == 0) return -1;
  (*lineptr)[length] = '\0';
  return static_cast<ssize_t>(length);
}

ssize_t getline(char** __restrict lineptr, size_t* __restrict n, FILE* __restrict f) {
  return getdelim(lineptr, n, '\n', f);
}

}  // extern "C"
