// Small string helpers for the system-call layer and start-up code, which must work
// before and independently of the rest of the library.
#pragma once

#include <stddef.h>

namespace libc {

inline size_t text_length(const char* s) {
  size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

inline bool text_equal(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

inline bool starts_with(const char* s, const char* prefix) {
  while (*prefix != '\0') {
    if (*s++ != *prefix++) return false;
  }
  return true;
}

inline bool contains(const char* s, size_t n, char c) {
  for (size_t i = 0; i < n; ++i) {
    if (s[i] == c) return true;
  }
  return false;
}

inline void copy_bytes(void* to, const void* from, size_t n) {
  auto* d = static_cast<volatile unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  for (size_t i = 0; i < n; ++i) d[i] = s[i];
}

inline void zero_bytes(void* to, size_t n) {
  auto* d = static_cast<volatile unsigned char*>(to);
  for (size_t i = 0; i < n; ++i) d[i] = 0;
}

// Copies at most capacity - 1 bytes of [from, from + n) and a NUL; returns false when the
// text did not fit whole.
inline bool copy_text(char* to, size_t capacity, const char* from, size_t n) {
  bool fits = n < capacity;
  if (!fits) n = capacity - 1;
  copy_bytes(to, from, n);
  to[n] = '\0';
  return fits;
}

}  // namespace libc
