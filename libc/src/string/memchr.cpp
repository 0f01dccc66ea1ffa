// memchr reads aligned blocks, like strlen, because callers may pass a length larger
// than the object when they know the byte is there (strnlen with a large bound): it
// must never touch a page past the match. memrchr has to begin at the far end, so all
// of its range is readable; it takes 16-byte loads inside the range, the last one
// overlapping bytes already searched.
#include <stdint.h>
#include <string.h>

#include "vector.hpp"
#include "wide.hpp"

namespace {

using libc::vec::Bytes;
using libc::vec::equal_mask;
using libc::vec::load;
using libc::vec::load_aligned;

unsigned match_mask(const unsigned char* block, Bytes needle) {
  return equal_mask(load_aligned(block), needle);
}

// A match at bit `found` of the block at `block`, of which `left` bytes are in range.
void* in_range(const unsigned char* block, unsigned found, size_t left) {
  size_t at = __builtin_ctz(found);
  return at < left ? const_cast<unsigned char*>(block + at) : nullptr;
}

}  // namespace

extern "C" void* memchr(const void* src, int c, size_t n) {
  if (n == 0) return nullptr;
  auto* s = static_cast<const unsigned char*>(src);
  Bytes needle = libc::vec::splat(static_cast<unsigned char>(c));
  unsigned skip = libc::vec::offset_in(s, 16);
  const unsigned char* block = s - skip;
  unsigned found = match_mask(block, needle) >> skip;
  if (found) return in_range(s, found, n);
  if (n <= 16 - skip) return nullptr;
  size_t left = n - (16 - skip);  // bytes in range from `block` on
  for (block += 16; libc::vec::offset_in(block, 64) != 0; block += 16, left -= 16) {
    found = match_mask(block, needle);
    if (found) return in_range(block, found, left);
    if (left <= 16) return nullptr;
  }
  if (left >= 64 && libc::wide::available()) {
    return const_cast<unsigned char*>(
        libc::wide::find_byte(block, static_cast<unsigned char>(c), left));
  }
  for (; left >= 64; block += 64, left -= 64) {
    Bytes any =
        (Bytes)(load_aligned(block) == needle) | (Bytes)(load_aligned(block + 16) == needle) |
        (Bytes)(load_aligned(block + 32) == needle) | (Bytes)(load_aligned(block + 48) == needle);
    if (equal_mask(any, libc::vec::zero()) != 0xFFFFu) break;
  }
  for (; left > 0; block += 16, left -= 16) {
    found = match_mask(block, needle);
    if (found) return in_range(block, found, left);
    if (left <= 16) return nullptr;
  }
  return nullptr;
}

extern "C" void* memrchr(const void* src, int c, size_t n) {
  auto* s = static_cast<const unsigned char*>(src);
  auto byte = static_cast<unsigned char>(c);
  if (n < 16) {
    while (n > 0) {
      if (s[--n] == byte) return const_cast<unsigned char*>(s + n);
    }
    return nullptr;
  }
  Bytes needle = libc::vec::splat(byte);
  for (; n >= 16; n -= 16) {
    unsigned found = equal_mask(load(s + n - 16), needle);
    if (found) return const_cast<unsigned char*>(s + n - 16 + (31 - __builtin_clz(found)));
  }
  if (n == 0) return nullptr;
  unsigned found = equal_mask(load(s), needle);
  return found ? const_cast<unsigned char*>(s + (31 - __builtin_clz(found))) : nullptr;
}
