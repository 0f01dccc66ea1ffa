/*
 * Scans memory in aligned 32-byte vectors for a NUL, a byte value or a two-byte pair. The byte
 * searches arrange for a wanted byte to show as zero, then fold several vectors with an unsigned
 * minimum so that one test covers 64 or 128 bytes; only on a hit do they work out which vector and
 * which byte came first. Callers must check available() beforehand, since these functions are
 * compiled to AVX2 instructions.
 */
#include "wide.hpp"

#include <stdint.h>

namespace libc::wide {

namespace {

#define WIDE __attribute__((target("avx2")))

typedef char Bytes __attribute__((vector_size(32), may_alias));
typedef char UnalignedBytes __attribute__((vector_size(32), aligned(1), may_alias));

WIDE inline Bytes load(const unsigned char* p) {
  return *reinterpret_cast<const Bytes*>(p);
}

WIDE inline Bytes load_unaligned(const unsigned char* p) {
  return *reinterpret_cast<const UnalignedBytes*>(p);
}

WIDE inline Bytes splat(unsigned char c) {
  char b = static_cast<char>(c);
  return Bytes{b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b,
               b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b};
}

WIDE inline unsigned mask_of(Bytes v) {
  return static_cast<unsigned>(__builtin_ia32_pmovmskb256(v));
}

WIDE inline unsigned equal_mask(Bytes a, Bytes b) {
  return mask_of((Bytes)(a == b));
}

// The minimum must be unsigned: as signed chars, bytes from 0x80 up would be below zero and hide a
// NUL beside them.
WIDE inline Bytes min_bytes(Bytes a, Bytes b) {
  return (Bytes)__builtin_ia32_pminub256(a, b);
}

WIDE inline Bytes zero() {
  return Bytes{};
}

// Zero exactly where a byte is NUL or equals the byte in `needle`.
WIDE inline Bytes nul_or_match(Bytes v, Bytes needle) {
  return min_bytes(v ^ needle, v);
}

// 128 bytes hold a zero byte when their unsigned minimum does.
WIDE inline bool has_zero(Bytes a, Bytes b, Bytes c, Bytes d) {
  return equal_mask(min_bytes(min_bytes(a, b), min_bytes(c, d)), zero()) != 0;
}

// At least one of a and b must hold a zero byte, since __builtin_ctz is undefined for 0. Testing a
// first keeps the answer the earliest; a zero at byte 5 of b alone gives at + 37.
WIDE inline const unsigned char* first_zero(const unsigned char* at, Bytes a, Bytes b) {
  unsigned low = equal_mask(a, zero());
  if (low) return at + __builtin_ctz(low);
  return at + 32 + __builtin_ctz(equal_mask(b, zero()));
}

// A 32-byte step brings a 64-byte aligned pointer to 128-byte alignment.
inline bool at_half_chunk(const unsigned char* p) {
  return (reinterpret_cast<uintptr_t>(p) & 64) != 0;
}

}  // namespace

WIDE const unsigned char* find_nul(const unsigned char* block) {
  // One 64-byte step here keeps the 128-byte blocks below aligned, so that each stays within a
  // page.
  if (at_half_chunk(block)) {
    Bytes a = load(block), b = load(block + 32);
    if (equal_mask(min_bytes(a, b), zero())) return first_zero(block, a, b);
    block += 64;
  }
  for (;; block += 128) {
    Bytes a = load(block), b = load(block + 32), c = load(block + 64), d = load(block + 96);
    if (!has_zero(a, b, c, d)) continue;
    if (equal_mask(min_bytes(a, b), zero())) return first_zero(block, a, b);
    return first_zero(block + 64, c, d);
  }
}

WIDE const unsigned char* find_byte_or_nul(const unsigned char* block, unsigned char c) {
  Bytes needle = splat(c);
  if (at_half_chunk(block)) {
    Bytes a = nul_or_match(load(block), needle), b = nul_or_match(load(block + 32), needle);
    if (equal_mask(min_bytes(a, b), zero())) return first_zero(block, a, b);
    block += 64;
  }
  for (;; block += 128) {
    Bytes a = nul_or_match(load(block), needle), b = nul_or_match(load(block + 32), needle);
    Bytes x = nul_or_match(load(block + 64), needle), y = nul_or_match(load(block + 96), needle);
    if (!has_zero(a, b, x, y)) continue;
    if (equal_mask(min_bytes(a, b), zero())) return first_zero(block, a, b);
    return first_zero(block + 64, x, y);
  }
}

WIDE const unsigned char* find_byte(const unsigned char* block, unsigned char c, size_t left) {
  Bytes needle = splat(c);
  for (;;) {
    // Differences from the needle: zero where a byte matches.
    Bytes a = load(block) ^ needle, b = load(block + 32) ^ needle;
    if (equal_mask(min_bytes(a, b), zero())) {
      const unsigned char* at = first_zero(block, a, b);
      // The block may reach past the range. This is the earliest match, so if it lies at or beyond
      // left, none lies inside: with left 10, a match at offset 12 gives null.
      return static_cast<size_t>(at - block) < left ? at : nullptr;
    }
    if (left <= 64) return nullptr;
    left -= 64;
    block += 64;
  }
}

WIDE bool no_pair_and_no_nul(const unsigned char* chunk, unsigned char first,
                             unsigned char second) {
  Bytes a = load(chunk), b = load(chunk + 32);
  if (equal_mask(min_bytes(a, b), zero())) return false;
  // No NUL here, so the text goes on and the byte after the chunk is readable.
  Bytes f = splat(first), s = splat(second);
  // Each byte is compared together with its successor, so a pair starting at byte 63 is seen
  // through the byte at chunk + 64.
  Bytes pairs = ((Bytes)(a == f) & (Bytes)(load_unaligned(chunk + 1) == s)) |
                ((Bytes)(b == f) & (Bytes)(load_unaligned(chunk + 33) == s));
  return mask_of(pairs) == 0;
}

}  // namespace libc::wide
