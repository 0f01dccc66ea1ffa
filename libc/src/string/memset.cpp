// Fills with overlapping stores at both ends for short lengths, 64-byte blocks of
// vector stores for medium ones and the processor's string store for long ones.
#include <stdint.h>
#include <string.h>

#include "vector.hpp"

namespace {

using libc::vec::Bytes;
using libc::vec::store;

constexpr size_t STRING_STORE_MIN = 2048;

template <typename Word>
void fill_two_words(unsigned char* dst, size_t n, uint64_t pattern) {
  Word w = static_cast<Word>(pattern);
  __builtin_memcpy(dst, &w, sizeof(Word));
  __builtin_memcpy(dst + n - sizeof(Word), &w, sizeof(Word));
}

void fill_short(unsigned char* dst, size_t n, unsigned char c) {
  uint64_t pattern = c * 0x0101010101010101u;
  if (n >= 8) {
    fill_two_words<uint64_t>(dst, n, pattern);
  } else if (n >= 4) {
    fill_two_words<uint32_t>(dst, n, pattern);
  } else if (n >= 2) {
    fill_two_words<uint16_t>(dst, n, pattern);
  } else if (n == 1) {
    dst[0] = c;
  }
}

void string_store(unsigned char* dst, size_t n, unsigned char c) {
  asm volatile("rep stosb" : "+D"(dst), "+c"(n) : "a"(c) : "memory");
}

}  // namespace

extern "C" void* memset(void* dst, int c, size_t n) {
  auto* d = static_cast<unsigned char*>(dst);
  auto byte = static_cast<unsigned char>(c);
  if (n < 16) {
    fill_short(d, n, byte);
    return dst;
  }
  if (n >= STRING_STORE_MIN) {
    string_store(d, n, byte);
    return dst;
  }
  Bytes v = libc::vec::splat(byte);
  unsigned char* end = d + n;
  if (n <= 32) {
    store(d, v);
    store(end - 16, v);
    return dst;
  }
  if (n <= 64) {
    store(d, v);
    store(d + 16, v);
    store(end - 32, v);
    store(end - 16, v);
    return dst;
  }
  for (; n > 64; n -= 64, d += 64) {
    store(d, v);
    store(d + 16, v);
    store(d + 32, v);
    store(d + 48, v);
  }
  // The last 64 bytes, overlapping what the loop did.
  store(end - 64, v);
  store(end - 48, v);
  store(end - 32, v);
  store(end - 16, v);
  return dst;
}
