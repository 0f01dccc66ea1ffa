// Forward searches for a byte that also stop at the terminator, on aligned blocks as
// strlen does; a block holds the byte or the NUL exactly where min(v ^ c, v) is zero.
#include <string.h>

#include "vector.hpp"
#include "wide.hpp"

namespace {

using libc::vec::Bytes;
using libc::vec::equal_mask;
using libc::vec::load_aligned;
using libc::vec::min_bytes;
using libc::vec::nul_or_match;

unsigned stop_mask(const unsigned char* block, Bytes needle) {
  return equal_mask(nul_or_match(load_aligned(block), needle), libc::vec::zero());
}

// The first byte at or after s that is c or NUL.
const unsigned char* find_byte_or_nul(const char* s, unsigned char c) {
  Bytes needle = libc::vec::splat(c);
  const unsigned char* block = libc::vec::align_down(s, 16);
  unsigned found = stop_mask(block, needle) >> libc::vec::offset_in(s, 16);
  if (found) return reinterpret_cast<const unsigned char*>(s) + __builtin_ctz(found);
  for (block += 16; libc::vec::offset_in(block, 64) != 0; block += 16) {
    found = stop_mask(block, needle);
    if (found) return block + __builtin_ctz(found);
  }
  if (libc::wide::available()) return libc::wide::find_byte_or_nul(block, c);
  for (;; block += 64) {
    Bytes low = min_bytes(nul_or_match(load_aligned(block), needle),
                          nul_or_match(load_aligned(block + 16), needle));
    Bytes high = min_bytes(nul_or_match(load_aligned(block + 32), needle),
                           nul_or_match(load_aligned(block + 48), needle));
    if (equal_mask(min_bytes(low, high), libc::vec::zero())) break;
  }
  for (;; block += 16) {
    found = stop_mask(block, needle);
    if (found) return block + __builtin_ctz(found);
  }
}

}  // namespace

extern "C" char* strchrnul(const char* s, int c) {
  return const_cast<char*>(
      reinterpret_cast<const char*>(find_byte_or_nul(s, static_cast<unsigned char>(c))));
}

extern "C" char* strchr(const char* s, int c) {
  auto byte = static_cast<unsigned char>(c);
  const unsigned char* at = find_byte_or_nul(s, byte);
  return *at == byte ? const_cast<char*>(reinterpret_cast<const char*>(at)) : nullptr;
}

extern "C" char* strrchr(const char* s, int c) {
  Bytes needle = libc::vec::splat(static_cast<unsigned char>(c));
  const unsigned char* block = libc::vec::align_down(s, 16);
  unsigned valid = 0xFFFFu << libc::vec::offset_in(s, 16);
  const unsigned char* last = nullptr;
  for (;; block += 16, valid = 0xFFFFu) {
    Bytes v = load_aligned(block);
    unsigned nul = equal_mask(v, libc::vec::zero()) & valid;
    unsigned match = equal_mask(v, needle) & valid;
    // Up to and including the terminator, so that a search for NUL finds it.
    if (nul) match &= nul ^ (nul - 1);
    if (match) last = block + (31 - __builtin_clz(match));
    if (nul) return const_cast<char*>(reinterpret_cast<const char*>(last));
  }
}
