// memmem: the first place where a byte string occurs inside another. memchr finds each
// candidate for the first byte, memcmp confirms the rest.
#include <string.h>

extern "C" void* memmem(const void* haystack, size_t haystack_length, const void* needle,
                        size_t needle_length) {
  const auto* h = static_cast<const unsigned char*>(haystack);
  const auto* n = static_cast<const unsigned char*>(needle);
  if (needle_length == 0) return const_cast<unsigned char*>(h);
  if (needle_length > haystack_length) return nullptr;
  const unsigned char* last = h + (haystack_length - needle_length);
  for (const unsigned char* p = h; p <= last; ++p) {
    p = static_cast<const unsigned char*>(memchr(p, n[0], static_cast<size_t>(last - p) + 1));
    if (p == nullptr) return nullptr;
    if (memcmp(p + 1, n + 1, needle_length - 1) == 0) return const_cast<unsigned char*>(p);
  }
  return nullptr;
}
