#include <string.h>

#include "vector.hpp"

namespace {

int byte_difference(const unsigned char* a, const unsigned char* b, size_t i) {
  return static_cast<int>(a[i]) - static_cast<int>(b[i]);
}

// Index of the first differing byte in a 16-byte block, or 16 when they are equal.
unsigned first_difference(const unsigned char* a, const unsigned char* b) {
  unsigned differ = libc::vec::equal_mask(libc::vec::load(a), libc::vec::load(b)) ^ 0xFFFFu;
  return differ ? static_cast<unsigned>(__builtin_ctz(differ)) : 16;
}

}  // namespace

extern "C" int memcmp(const void* left, const void* right, size_t n) {
  auto* a = static_cast<const unsigned char*>(left);
  auto* b = static_cast<const unsigned char*>(right);
  if (n < 16) {
    for (size_t i = 0; i < n; i++) {
      if (a[i] != b[i]) return byte_difference(a, b, i);
    }
    return 0;
  }
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    unsigned at = first_difference(a + i, b + i);
    if (at < 16) return byte_difference(a, b, i + at);
  }
  if (i == n) return 0;
  // The last block overlaps bytes already found equal.
  unsigned at = first_difference(a + n - 16, b + n - 16);
  return at < 16 ? byte_difference(a, b, n - 16 + at) : 0;
}
