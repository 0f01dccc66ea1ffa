// 16-byte vector helpers for the copy and search loops. SSE2 is part of the x86-64
// baseline, so nothing here needs detecting at run time.
//
// The search loops read whole aligned 16- or 64-byte blocks, which may extend past the
// end of a string but never into another page, so they never fault where a byte loop
// would not.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace libc::vec {

typedef char Bytes __attribute__((vector_size(16), may_alias));
typedef char UnalignedBytes __attribute__((vector_size(16), aligned(1), may_alias));

constexpr uintptr_t WIDTH = 16;

inline Bytes load(const void* p) {
  return *static_cast<const UnalignedBytes*>(p);
}
inline Bytes load_aligned(const void* p) {
  return *static_cast<const Bytes*>(p);
}
inline void store(void* p, Bytes v) {
  *static_cast<UnalignedBytes*>(p) = v;
}

inline Bytes splat(unsigned char c) {
  char b = static_cast<char>(c);
  return Bytes{b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b};
}

inline Bytes zero() {
  return Bytes{};
}

// One bit per byte: bit i is set when byte i of a equals byte i of b.
inline unsigned equal_mask(Bytes a, Bytes b) {
  return static_cast<unsigned>(__builtin_ia32_pmovmskb128((Bytes)(a == b)));
}

inline Bytes min_bytes(Bytes a, Bytes b) {
  return (Bytes)__builtin_ia32_pminub128(a, b);
}

// Zero exactly where a byte is NUL or equals the byte in `needle`.
inline Bytes nul_or_match(Bytes v, Bytes needle) {
  return min_bytes(v ^ needle, v);
}

inline const unsigned char* align_down(const void* p, uintptr_t to) {
  return reinterpret_cast<const unsigned char*>(reinterpret_cast<uintptr_t>(p) & ~(to - 1));
}

inline unsigned offset_in(const void* p, uintptr_t to) {
  return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p) & (to - 1));
}

}  // namespace libc::vec
