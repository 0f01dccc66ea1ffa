/*
 * Copies between ranges that may overlap; the unsigned distance wraps to a huge value when dst
 * lies below src, which selects the upward copy.
 */
#include <stdint.h>
#include <string.h>

#include "copy.hpp"

extern "C" void* memmove(void* dst, const void* src, size_t n) {
  auto* d = static_cast<unsigned char*>(dst);
  auto* s = static_cast<const unsigned char*>(src);
  // Upwards unless the destination starts inside the source.
  if (reinterpret_cast<uintptr_t>(d) - reinterpret_cast<uintptr_t>(s) >= n) {
    libc::copy::forward(d, s, n);
  } else {
    libc::copy::backward(d, s, n);
  }
  return dst;
}
