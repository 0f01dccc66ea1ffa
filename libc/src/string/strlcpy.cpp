// strlcpy and strlcat: bounded copies that always terminate a non-empty buffer and
// answer the length they tried to make, so a result >= size tells of truncation.
#include <string.h>

extern "C" {

size_t strlcpy(char* __restrict dest, const char* __restrict src, size_t size) {
  size_t length = strlen(src);
  if (size != 0) {
    size_t n = length < size - 1 ? length : size - 1;
    memcpy(dest, src, n);
    dest[n] = '\0';
  }
  return length;
}

size_t strlcat(char* __restrict dest, const char* __restrict src, size_t size) {
  // A buffer with no NUL within size has nothing appended: size + strlen(src) says so.
  size_t used = strnlen(dest, size);
  if (used == size) return size + strlen(src);
  return used + strlcpy(dest + used, src, size - used);
}

}  // extern "C"
