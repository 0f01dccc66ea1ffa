// The copy loops behind memcpy, mempcpy and memmove, inline so that short copies cost
// no extra call.
//
// Copies in 16-byte vectors. Up to 64 bytes everything is loaded before anything is
// stored, using overlapping loads at both ends instead of byte tails. Longer copies
// keep the far end loaded up front and stream 64-byte blocks; very long forward copies
// go to the processor's string move, which beats a vector loop on current machines.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "vector.hpp"

namespace libc::copy {

using vec::Bytes;
using vec::load;
using vec::store;

inline constexpr size_t STRING_MOVE_MIN = 2048;

template <typename Word>
inline void two_words(unsigned char* dst, const unsigned char* src, size_t n) {
  Word head, tail;
  __builtin_memcpy(&head, src, sizeof(Word));
  __builtin_memcpy(&tail, src + n - sizeof(Word), sizeof(Word));
  __builtin_memcpy(dst, &head, sizeof(Word));
  __builtin_memcpy(dst + n - sizeof(Word), &tail, sizeof(Word));
}

// n <= 64; any overlap is fine because all loads come first.
[[gnu::always_inline]] inline void short_copy(unsigned char* dst, const unsigned char* src,
                                              size_t n) {
  if (n >= 32) {
    Bytes a = load(src), b = load(src + 16), c = load(src + n - 32), d = load(src + n - 16);
    store(dst, a);
    store(dst + 16, b);
    store(dst + n - 32, c);
    store(dst + n - 16, d);
  } else if (n >= 16) {
    Bytes a = load(src), b = load(src + n - 16);
    store(dst, a);
    store(dst + n - 16, b);
  } else if (n >= 8) {
    two_words<uint64_t>(dst, src, n);
  } else if (n >= 4) {
    two_words<uint32_t>(dst, src, n);
  } else if (n >= 2) {
    two_words<uint16_t>(dst, src, n);
  } else if (n == 1) {
    dst[0] = src[0];
  }
}

inline void string_move(unsigned char* dst, const unsigned char* src, size_t n) {
  asm volatile("rep movsb" : "+D"(dst), "+S"(src), "+c"(n) : : "memory");
}

// Copies n bytes upwards. Safe for overlap when dst lies below src: every source byte
// is read before the copy writes over it.
[[gnu::always_inline]] inline void forward(unsigned char* dst, const unsigned char* src, size_t n) {
  if (n <= 64) return short_copy(dst, src, n);
  if (n >= STRING_MOVE_MIN) return string_move(dst, src, n);
  // The last 64 bytes, read before any store can reach them.
  Bytes t0 = load(src + n - 64), t1 = load(src + n - 48), t2 = load(src + n - 32),
        t3 = load(src + n - 16);
  unsigned char* end = dst + n;
  for (; n > 64; n -= 64, src += 64, dst += 64) {
    Bytes a = load(src), b = load(src + 16), c = load(src + 32), d = load(src + 48);
    store(dst, a);
    store(dst + 16, b);
    store(dst + 32, c);
    store(dst + 48, d);
  }
  store(end - 64, t0);
  store(end - 48, t1);
  store(end - 32, t2);
  store(end - 16, t3);
}

// Copies n bytes downwards, for overlap with dst above src.
[[gnu::always_inline]] inline void backward(unsigned char* dst, const unsigned char* src,
                                            size_t n) {
  if (n <= 64) return short_copy(dst, src, n);
  // The first 64 bytes, read before any store can reach them.
  Bytes h0 = load(src), h1 = load(src + 16), h2 = load(src + 32), h3 = load(src + 48);
  unsigned char* start = dst;
  const unsigned char* s = src + n;
  unsigned char* d = dst + n;
  for (; n > 64; n -= 64) {
    s -= 64;
    d -= 64;
    Bytes a = load(s), b = load(s + 16), c = load(s + 32), e = load(s + 48);
    store(d, a);
    store(d + 16, b);
    store(d + 32, c);
    store(d + 48, e);
  }
  store(start, h0);
  store(start + 16, h1);
  store(start + 32, h2);
  store(start + 48, h3);
}

}  // namespace libc::copy
