/*
 * Both functions copy upwards through the shared inline loop and differ only in their result: the
 * start of the destination or the address n bytes on.
 */
#include <string.h>

#include "copy.hpp"

extern "C" void* memcpy(void* __restrict dst, const void* __restrict src, size_t n) {
  libc::copy::forward(static_cast<unsigned char*>(dst), static_cast<const unsigned char*>(src), n);
  return dst;
}

extern "C" void* mempcpy(void* __restrict dst, const void* __restrict src, size_t n) {
  libc::copy::forward(static_cast<unsigned char*>(dst), static_cast<const unsigned char*>(src), n);
  return static_cast<unsigned char*>(dst) + n;
}
