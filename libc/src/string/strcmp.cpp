// Comparisons return the difference of the first differing bytes, taken unsigned.
#include <string.h>

namespace {

int difference(const char* a, const char* b) {
  return static_cast<int>(static_cast<unsigned char>(*a)) -
         static_cast<int>(static_cast<unsigned char>(*b));
}

}  // namespace

extern "C" int strcmp(const char* left, const char* right) {
  while (*left != '\0' && *left == *right) {
    left++;
    right++;
  }
  return difference(left, right);
}

extern "C" int strncmp(const char* left, const char* right, size_t n) {
  for (; n > 0; n--, left++, right++) {
    if (*left != *right || *left == '\0') return difference(left, right);
  }
  return 0;
}

// Collation in the "C" locale is byte order.
extern "C" int strcoll(const char* left, const char* right) {
  return strcmp(left, right);
}
