// Scans aligned blocks: one 16-byte block at a time up to a 64-byte boundary, then
// 64 bytes per step, folding the four blocks with an unsigned minimum so that a single
// test finds a NUL anywhere in them; with 32-byte vectors, 128 bytes per step.
#include <string.h>

#include "vector.hpp"
#include "wide.hpp"

namespace {

using libc::vec::Bytes;
using libc::vec::equal_mask;
using libc::vec::load_aligned;
using libc::vec::min_bytes;

unsigned nul_mask(const unsigned char* block) {
  return equal_mask(load_aligned(block), libc::vec::zero());
}

}  // namespace

extern "C" size_t strlen(const char* s) {
  const unsigned char* block = libc::vec::align_down(s, 16);
  unsigned found = nul_mask(block) >> libc::vec::offset_in(s, 16);
  if (found) return __builtin_ctz(found);
  for (block += 16; libc::vec::offset_in(block, 64) != 0; block += 16) {
    found = nul_mask(block);
    if (found) return block + __builtin_ctz(found) - reinterpret_cast<const unsigned char*>(s);
  }
  if (libc::wide::available()) {
    return libc::wide::find_nul(block) - reinterpret_cast<const unsigned char*>(s);
  }
  for (;; block += 64) {
    Bytes low = min_bytes(load_aligned(block), load_aligned(block + 16));
    Bytes high = min_bytes(load_aligned(block + 32), load_aligned(block + 48));
    if (equal_mask(min_bytes(low, high), libc::vec::zero())) break;
  }
  for (;; block += 16) {
    found = nul_mask(block);
    if (found) return block + __builtin_ctz(found) - reinterpret_cast<const unsigned char*>(s);
  }
}

extern "C" size_t strnlen(const char* s, size_t max) {
  const void* nul = memchr(s, 0, max);
  return nul ? static_cast<size_t>(static_cast<const char*>(nul) - s) : max;
}
