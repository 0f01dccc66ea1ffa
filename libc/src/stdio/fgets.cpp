// Reading one line into a caller's array.
#include "stdio/file.hpp"

extern "C" char* fgets(char* __restrict s, int n, FILE* __restrict f) {
  if (n <= 0) return nullptr;
  int stored = 0;
  // One place stays free for the NUL: n = 4 takes at most 3 bytes.
  while (stored < n - 1) {
    int c = libc::stdio::next_byte(f);
    if (c < 0) break;
    s[stored++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  // A last line without a newline still counts; only a read that stored nothing gives NULL.
  if (stored == 0) return nullptr;
  s[stored] = '\0';
  return s;
}
