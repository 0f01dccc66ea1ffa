/*
 * Halves the half-open range [low, high) of a sorted array until an element matches or nothing is
 * left.
 */
#include <stddef.h>
#include <stdlib.h>

extern "C" void* bsearch(const void* key, const void* base, size_t count, size_t size,
                         int (*compare)(const void*, const void*)) {
  const auto* elements = static_cast<const unsigned char*>(base);
  size_t low = 0;
  size_t high = count;
  while (low < high) {
    size_t mid = low + (high - low) / 2;
    const unsigned char* element = elements + mid * size;
    int order = compare(key, element);
    if (order == 0) return const_cast<unsigned char*>(element);
    if (order > 0) {
      low = mid + 1;
    } else {
      // high is exclusive, so mid itself is dropped without a mid - 1 that would wrap at 0.
      high = mid;
    }
  }
  return nullptr;
}
