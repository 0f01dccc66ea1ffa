// Copies that know their length first, so the bytes move with memcpy.
#include <string.h>

extern "C" char* stpcpy(char* __restrict dest, const char* __restrict src) {
  size_t n = strlen(src);
  memcpy(dest, src, n + 1);
  return dest + n;
}

extern "C" char* strcpy(char* __restrict dest, const char* __restrict src) {
  stpcpy(dest, src);
  return dest;
}

extern "C" char* strcat(char* __restrict dest, const char* __restrict src) {
  stpcpy(dest + strlen(dest), src);
  return dest;
}

// Copies at most n bytes and fills the rest of the n with NUL bytes; returns the end
// of the copied text, which is dest + n when src had no NUL within n.
extern "C" char* stpncpy(char* __restrict dest, const char* __restrict src, size_t n) {
  size_t len = strnlen(src, n);
  memcpy(dest, src, len);
  memset(dest + len, 0, n - len);
  return dest + len;
}

extern "C" char* strncpy(char* __restrict dest, const char* __restrict src, size_t n) {
  stpncpy(dest, src, n);
  return dest;
}

extern "C" char* strncat(char* __restrict dest, const char* __restrict src, size_t n) {
  char* end = dest + strlen(dest);
  size_t len = strnlen(src, n);
  memcpy(end, src, len);
  end[len] = '\0';
  return dest;
}

extern "C" size_t strlcpy(char* __restrict dest, const char* __restrict src, size_t size) {
  size_t len = strlen(src);
  if (size > 0) {
    size_t copied = len < size - 1 ? len : size - 1;
    memcpy(dest, src, copied);
    dest[copied] = '\0';
  }
  return len;
}

extern "C" size_t strxfrm(char* __restrict dest, const char* __restrict src, size_t n) {
  size_t len = strlen(src);
  if (len < n) memcpy(dest, src, len + 1);
  return len;
}
