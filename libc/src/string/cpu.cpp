// Whether the processor has 32-byte integer vectors (AVX2) and the system saves their
// registers, asked once.
#include "wide.hpp"

namespace libc::wide {

namespace {

bool detect() {
  unsigned a, b, c, d;
  asm("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(0), "c"(0));
  if (a < 7) return false;
  asm("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(1), "c"(0));
  bool osxsave = (c >> 27) & 1, avx = (c >> 28) & 1;
  if (!osxsave || !avx) return false;
  unsigned xcr0_low, xcr0_high;
  asm("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  if ((xcr0_low & 6) != 6) return false;  // the system saves SSE and AVX registers
  asm("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(7), "c"(0));
  return (b >> 5) & 1;
}

int state = 0;  // 0 unknown, 1 absent, 2 present; every thread finds the same answer

}  // namespace

bool available() {
  int known = __atomic_load_n(&state, __ATOMIC_RELAXED);
  if (known == 0) {
    known = detect() ? 2 : 1;
    __atomic_store_n(&state, known, __ATOMIC_RELAXED);
  }
  return known == 2;
}

}  // namespace libc::wide
