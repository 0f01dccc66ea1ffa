// fma: x y + z rounded once. The exact sum is formed in a 256-bit integer from the
// operands' significands (every float and double is a long double exactly), and reaches
// the result's format through the hardware's own rounding: the leading bits with a
// sticky bit below them round, in whatever mode is current, as the exact value would.
#include <math.h>

#include "format.hpp"
#include "math_internal.hpp"

namespace libm {
namespace {

using u128 = unsigned __int128;

struct Wide {  // 256 bits
  u128 hi;
  u128 lo;
};

Wide shift_right(Wide a, int n) {
  if (n <= 0) return a;
  bool sticky;
  if (n >= 256) {
    sticky = a.hi != 0 || a.lo != 0;
    return {0, static_cast<u128>(sticky)};
  }
  if (n >= 128) {
    sticky = a.lo != 0 || (n > 128 && (a.hi << (256 - n)) != 0);
    Wide r = {0, n == 128 ? a.hi : a.hi >> (n - 128)};
    r.lo |= sticky ? 1 : 0;
    return r;
  }
  sticky = (a.lo << (128 - n)) != 0;
  Wide r = {a.hi >> n, (a.lo >> n) | (a.hi << (128 - n))};
  r.lo |= sticky ? 1 : 0;
  return r;
}

Wide shift_left(Wide a, int n) {
  if (n == 0) return a;
  if (n >= 128) return {a.lo << (n - 128), 0};
  return {(a.hi << n) | (a.lo >> (128 - n)), a.lo << n};
}

bool less(Wide a, Wide b) {
  return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo);
}

Wide plus(Wide a, Wide b) {
  Wide r = {a.hi + b.hi, a.lo + b.lo};
  if (r.lo < a.lo) ++r.hi;
  return r;
}

Wide minus(Wide a, Wide b) {
  Wide r = {a.hi - b.hi, a.lo - b.lo};
  if (a.lo < b.lo) --r.hi;
  return r;
}

int leading_zeros(Wide a) {
  uint64_t w[4] = {static_cast<uint64_t>(a.hi >> 64), static_cast<uint64_t>(a.hi),
                   static_cast<uint64_t>(a.lo >> 64), static_cast<uint64_t>(a.lo)};
  for (int i = 0; i < 4; ++i) {
    if (w[i] != 0) return 64 * i + __builtin_clzll(w[i]);
  }
  return 256;
}

struct Significand {
  uint64_t bits;  // leading bit set
  int exponent;   // of the lowest bit
};

Significand significand_of(long double x) {
  Extended e = parts_of(x);
  int biased = e.sign_exponent & 0x7fff;
  int exponent = (biased == 0 ? 1 : biased) - 16383 - 63;
  int shift = __builtin_clzll(e.significand);
  return {e.significand << shift, exponent - shift};
}

// The exact x y + z of finite nonzero x, y and finite z, as hi + lo: hi the leading 64
// bits, lo the next 64 with any further bit folded into its lowest. Returns false when
// the sum is exactly zero.
bool exact_fma(long double x, long double y, long double z, long double* hi, long double* lo) {
  Significand a = significand_of(x), b = significand_of(y);
  bool product_negative = __builtin_signbitl(x) != __builtin_signbitl(y);
  // Both terms start one bit below the top, leaving room for a carry.
  Wide p = {static_cast<u128>(a.bits) * b.bits, 0};
  p = shift_right(p, 1);
  int pe = a.exponent + b.exponent - 128 + 1;
  bool negative = product_negative;
  Wide sum = p;
  int e = pe;
  if (z != 0) {
    Significand c = significand_of(z);
    Wide q = {static_cast<u128>(c.bits) << 63, 0};
    int qe = c.exponent - 191;
    bool z_negative = __builtin_signbitl(z);
    if (pe < qe) {
      p = shift_right(p, qe - pe);
      e = qe;
    } else {
      q = shift_right(q, pe - qe);
    }
    if (product_negative == z_negative) {
      sum = plus(p, q);
    } else if (less(p, q)) {
      sum = minus(q, p);
      negative = z_negative;
    } else {
      sum = minus(p, q);
    }
  }
  int zeros = leading_zeros(sum);
  if (zeros == 256) return false;
  sum = shift_left(sum, zeros);
  e -= zeros;
  uint64_t top = static_cast<uint64_t>(sum.hi >> 64);
  uint64_t next = static_cast<uint64_t>(sum.hi) | (sum.lo != 0 ? 1 : 0);
  *hi = x87_scale(static_cast<long double>(top), e + 192);
  *lo = x87_scale(static_cast<long double>(next), e + 128);
  if (negative) {
    *hi = -*hi;
    *lo = -*lo;
  }
  return true;
}

template <typename T>
T fma_of(T x, T y, T z) {
  bool finite = is_finite(x) && is_finite(y) && is_finite(z);
  if (!finite && is_finite(x) && is_finite(y) && z == z) return z;  // z infinite
  if (!finite || x == 0 || y == 0) return x * y + z;
  if (z == 0) return x * y;
  long double hi, lo;
  if (!exact_fma(x, y, z, &hi, &lo)) return x * y + z;  // exact cancellation: a signed zero
  if (sizeof(T) == sizeof(long double)) return static_cast<T>(hi + lo);
  // The narrower formats round from 64 bits whose lowest is sticky.
  Extended h = parts_of(hi);
  if (lo != 0) h.significand |= 1;
  return static_cast<T>(extended_of(h.significand, h.sign_exponent));
}

}  // namespace
}  // namespace libm

extern "C" double fma(double x, double y, double z) {
  return libm::fma_of(x, y, z);
}
extern "C" float fmaf(float x, float y, float z) {
  return libm::fma_of(x, y, z);
}
extern "C" long double fmal(long double x, long double y, long double z) {
  return libm::fma_of(x, y, z);
}
