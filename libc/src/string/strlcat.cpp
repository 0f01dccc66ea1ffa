// strlcat: a bounded append that, like strlcpy, always terminates a non-empty buffer and
// answers the length it tried to make, so a result >= size tells of truncation.
#include <string.h>

extern "C" {

size_t strlcat(char* __restrict dest, const char* __restrict src, size_t size) {
  // A buffer with no NUL within size has nothing appended: size + strlen(src) says so.
  size_t used = strnlen(dest, size);
  if (used == size) return size + strlen(src);
  return used + strlcpy(dest + used, src, size - used);
}

}  // extern "C"
